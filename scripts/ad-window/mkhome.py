#!/usr/bin/env python3
import plistlib, sys, os
home, tls, plain, device = sys.argv[1:5]
p = os.path.join(home, 'Library/Preferences/com.korvane.Korvane.plist')
os.makedirs(os.path.dirname(p), exist_ok=True)
base = 'http://127.0.0.1:%s/' % plain
d = {
    'service_websites_url': base + 'websites.xml', 'service_help_en_url': base + 'help/en',
    'service_help_ja_url': base + 'help/ja', 'service_analytics_url': base + 'b/',
    'mediator_server_url': 'http://127.0.0.1:%s' % plain,
    'teal_script_host': '127.0.0.1:%s' % tls, 'teal_ad_host': '127.0.0.1:%s' % tls,
    'show_ad_on_filelist': True,
    'bookshelf_list_type': 0 if device == 'tablet' else 1,
}
with open(p, 'wb') as f: plistlib.dump(d, f, fmt=plistlib.FMT_BINARY)

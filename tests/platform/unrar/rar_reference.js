// Lists a RAR archive through the reference decoder and prints, as JSON on one line, every
// entry in archive order with its name, unpacked size, directory flag and the SHA-1 of its bytes.
// Usage: node rar_reference.js <node_modules folder> <archive>
'use strict';
const fs = require('fs');
const path = require('path');
const crypto = require('crypto');

async function main() {
  const [modules, archive] = process.argv.slice(2);
  const unrar = require(path.join(modules, 'node-unrar-js'));
  const data = Uint8Array.from(fs.readFileSync(archive)).buffer;
  const out = { ok: true, entries: [] };
  try {
    const extractor = await unrar.createExtractorFromData({ data });
    const extracted = extractor.extract({});
    for (const file of extracted.files) {
      const h = file.fileHeader;
      const bytes = file.extraction || new Uint8Array(0);
      out.entries.push({
        name: h.name,
        size: h.unpSize,
        dir: !!h.flags.directory,
        encrypted: !!h.flags.encrypted,
        sha1: crypto.createHash('sha1').update(bytes).digest('hex'),
      });
    }
  } catch (e) {
    out.ok = false;
    out.error = String((e && e.reason) || e);
  }
  process.stdout.write(JSON.stringify(out) + '\n');
}

main();

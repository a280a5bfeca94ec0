#!/usr/bin/env bash
# Installs every Debian package that the build, the tests and the app need.
# Idempotent: does nothing when all of them are present. Run as root (or with sudo).
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config ccache
  # scripts/ci-time.sh reads each step's processor time with GNU time; scripts/offline.sh brings
  # up the loopback interface of the tests' own network namespace with ip
  time iproute2
  libgtest-dev libgmock-dev libbenchmark-dev
  # PDF (static MuPDF; its -dev package names none of its companions)
  libmupdf-dev libmujs-dev libgumbo-dev libopenjp2-7-dev libjbig2dec0-dev libjpeg-dev
  libharfbuzz-dev libfreetype-dev zlib1g-dev
  # archives
  libarchive-dev libminizip-dev libunarr-dev
  # property lists, XML
  libplist-dev libplist++-dev libxml2-dev
  # drawing and images
  libcairo2-dev libpango1.0-dev libpixman-1-dev libturbojpeg0-dev libpng-dev libgdk-pixbuf-2.0-dev
  # window
  libsdl2-dev
  # the web view: WPE WebKit with its FDO backend, which exports the page's frames in shared
  # memory (no X server, no GPU)
  libwpewebkit-1.1-dev libwpebackend-fdo-1.0-dev libwpe-1.0-dev
  # the movie player: GStreamer's playbin decoding into an application sink; the good plugins
  # carry the WebM/MP4 demuxers, VP8 and the encoders the tests make clips with, the bad ones
  # the H.264 parser, libav the H.264 decoder
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev gstreamer1.0-plugins-good
  gstreamer1.0-plugins-bad gstreamer1.0-libav
  # rsvg-convert renders the app's own SVG images (resources/images/) to PNG at build time
  librsvg2-bin
  # network, crypto, text
  libcurl4-openssl-dev libssl-dev libicu-dev
  # URL loading verifies servers against the system's certificate authorities; its tests make
  # a self-signed certificate with the openssl command
  ca-certificates openssl
  # data: CMaps, metric fonts for the 14 standard PDF fonts, UI fonts
  poppler-data fonts-urw-base35 python-matplotlib-data fonts-dejavu-core fonts-noto-cjk
  # the sanitizer tree and the fuzz targets (`make fuzz`): clang, its libFuzzer runtime, which
  # clang only recommends, and its linker
  clang libclang-rt-dev lld
  # test peers and tools; Xvfb gives the window tests an X server of their own, and the program's
  # window tests click through Xlib and hold keys through the server's test extension (libXtst)
  xvfb libx11-dev libxtst6
  libcpp-httplib-dev python3 curl lftp zip unzip nodejs
  # the FTP benchmark starts vsftpd as its reference server
  vsftpd
  # locales: the data a German locale is made from below (a decimal comma for the tests of text
  # that must not follow the C library's locale)
  locales
  # plistutil: an independent reader of the property lists we write
  libplist-utils
  # bsdtar: the command the archive benchmark compares RAR page reads against
  libarchive-tools
  # PDF tests and benchmark: qpdf makes encrypted test files, pdftoppm (poppler) is the speed reference
  qpdf poppler-utils
  # PDF text engine: mutool (besides pdftotext) is the reference for page text and character
  # boxes; Debian documentation PDFs (English and Japanese) for the accuracy tests and benchmark
  mupdf-tools debian-reference-en debian-reference-ja bzip2-doc libtasn1-doc
  # text engine benchmark: pango-view prints its right-to-left pages as GTK programs print
  pango1.0-tools
  # page image loader benchmark: ImageMagick's convert and vipsthumbnail make the same page
  # images as the speed references for comic pages (mutool, above, for PDF pages)
  imagemagick libvips-tools
)

# Japanese TeX documentation PDFs (pLaTeX/upLaTeX manuals, vertical samples) for the text
# accuracy tests. Their package would install all of TeX Live, so only its archive is fetched
# and a few PDFs taken out of it.
texlive_ja_dir=/var/cache/korvane/texlive-ja
texlive_ja_files=(
  usr/share/doc/texlive-doc/platex/base/platex.pdf
  usr/share/doc/texlive-doc/uplatex/base/uplatex.pdf
  usr/share/doc/texlive-doc/ptex/ptex-manual/ptex-manual.pdf
  usr/share/doc/texlive-doc/latex/platex-tools/plextarray.pdf
  usr/share/doc/texlive-doc/platex/pxrubrica/sample/test-jlreq.pdf
)
fetch_texlive_ja() {
  [ -f "$texlive_ja_dir/complete" ] && return 0
  { command -v apt-get && command -v dpkg-deb; } >/dev/null 2>&1 || return 0
  [ -w /var/cache ] || return 0
  local tmp
  tmp=$(mktemp -d)
  if (cd "$tmp" && apt-get download -qq texlive-lang-japanese >/dev/null 2>&1); then
    mkdir -p "$texlive_ja_dir"
    dpkg-deb --fsys-tarfile "$tmp"/texlive-lang-japanese_*.deb |
      tar -x -C "$tmp" "${texlive_ja_files[@]/#/./}" 2>/dev/null || true
    for f in "${texlive_ja_files[@]}"; do
      [ -f "$tmp/$f" ] && cp "$tmp/$f" "$texlive_ja_dir/"
    done
    touch "$texlive_ja_dir/complete"
  else
    echo "install-deps: could not fetch texlive-lang-japanese; Japanese TeX accuracy tests will skip" >&2
  fi
  rm -rf "$tmp"
}

# A locale whose decimal point is a comma, for the tests that check number text does not follow
# the process's locale. Debian's locales package carries the data but builds only what it is told.
make_decimal_comma_locale() {
  locale -a 2>/dev/null | grep -qix 'de_DE.utf-\?8' && return 0
  command -v localedef >/dev/null 2>&1 || return 0
  [ -w /usr/lib/locale ] || { echo "install-deps: cannot make de_DE.UTF-8 (not root)" >&2; return 0; }
  localedef -i de_DE -c -f UTF-8 de_DE.UTF-8 ||
    echo "install-deps: could not make de_DE.UTF-8; the decimal comma test will skip" >&2
}

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -eq 0 ]; then
  fetch_texlive_ja
  make_decimal_comma_locale
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fetch_texlive_ja
make_decimal_comma_locale

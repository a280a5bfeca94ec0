#!/usr/bin/env python3
"""Writes the one-line cases of cases.tsv as each producer's source, in each font set-up, and has
the producer make the PDF: OUT/<producer>-<setup>.pdf.

    make_matrix.py OUT [PRODUCER...]

A producer that is missing or fails is named on stderr and skipped; the others go on.
"""
import html
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
RTL = {"he", "ar", "fa"}

# Latin, Hebrew, Arabic (also Persian) families of each set-up.
SETUPS = {
    "noto": ("Noto Sans", "Noto Sans Hebrew", "Noto Naskh Arabic"),
    "dejavu": ("DejaVu Sans", "DejaVu Sans", "DejaVu Sans"),
    "serif": ("Liberation Serif", "David CLM", "Amiri"),
}


def cases():
    out = []
    with open(os.path.join(HERE, "cases.tsv"), encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            cid, lang, text = line.split("\t")
            out.append((cid, lang, text))
    return out


def family(setup, lang):
    latin, hebrew, arabic = SETUPS[setup]
    return {"he": hebrew, "ar": arabic, "fa": arabic}.get(lang, latin)


def run(cmd, cwd, timeout=300, env=None):
    e = dict(os.environ)
    e.update(env or {})
    p = subprocess.run(cmd, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=timeout, env=e)
    if p.returncode != 0:
        raise RuntimeError(f"{cmd[0]} exit {p.returncode}: {p.stdout.decode(errors='replace')[-600:]}")


# --- web pages: Chromium, wkhtmltopdf, Writer/Web --------------------------------------------

def html_page(setup):
    stack = ", ".join(f'"{f}"' for f in dict.fromkeys(SETUPS[setup]))
    body = "\n".join(
        f'<p lang="{lang}" dir="{"rtl" if lang in RTL else "ltr"}">{html.escape(text, quote=False)}</p>'
        for _, lang, text in cases())
    return f"""<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8"><title>cases</title>
<style>body {{ font-family: {stack}; font-size: 14pt; }} p {{ margin: 0 0 10pt 0; }}</style>
</head><body>
{body}
</body></html>
"""


def chromium(setup, work, pdf):
    with open(os.path.join(work, "page.html"), "w", encoding="utf-8") as f:
        f.write(html_page(setup))
    profile = tempfile.mkdtemp(dir=work)
    run(["chromium", "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
         "--disable-background-networking", "--disable-component-update", "--disable-sync",
         f"--user-data-dir={profile}", "--no-pdf-header-footer", f"--print-to-pdf={pdf}", "page.html"], work)


def wkhtmltopdf(setup, work, pdf):
    with open(os.path.join(work, "page.html"), "w", encoding="utf-8") as f:
        f.write(html_page(setup))
    run(["wkhtmltopdf", "-q", "page.html", pdf], work, env={"QT_QPA_PLATFORM": "offscreen"})


LO_PROFILE = []  # one profile for the whole run: making one takes longer than a conversion


def soffice(args, work):
    if not LO_PROFILE:
        LO_PROFILE.append(tempfile.mkdtemp(prefix="matrix-lo-"))
    profile = "file://" + LO_PROFILE[0]
    run(["soffice", f"-env:UserInstallation={profile}", "--headless", "--norestore"] + args, work)


def writer_web(setup, work, pdf):
    with open(os.path.join(work, "page.html"), "w", encoding="utf-8") as f:
        f.write(html_page(setup))
    soffice(["--convert-to", "pdf:writer_web_pdf_Export", "page.html"], work)
    shutil.move(os.path.join(work, "page.pdf"), pdf)


# --- Writer documents: ODT and DOCX ---------------------------------------------------------

def fodt(setup):
    fams = list(dict.fromkeys(SETUPS[setup]))
    faces = "".join(f'<style:font-face style:name="{f}" svg:font-family="\'{f}\'"/>' for f in fams)
    styles, paras = [], []
    for lang in ("en", "he", "ar", "fa"):
        rtl = lang in RTL
        country = {"en": "US", "he": "IL", "ar": "EG", "fa": "IR"}[lang]
        complex_lang = lang if rtl else "he"
        styles.append(
            f'<style:style style:name="P{lang}" style:family="paragraph"><style:paragraph-properties '
            f'fo:text-align="start" fo:margin-bottom="0.3cm" style:writing-mode="{"rl-tb" if rtl else "lr-tb"}"/>'
            f'<style:text-properties style:font-name="{family(setup, "en")}" fo:font-size="14pt" '
            f'style:font-name-complex="{family(setup, lang if rtl else "he")}" style:font-size-complex="14pt" '
            f'fo:language="en" fo:country="US" style:language-complex="{complex_lang}" '
            f'style:country-complex="{country if rtl else "IL"}"/></style:style>')
    for _, lang, text in cases():
        paras.append(f'<text:p text:style-name="P{lang}">{html.escape(text, quote=False)}</text:p>')
    return f"""<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.text">
 <office:font-face-decls>{faces}</office:font-face-decls>
 <office:automatic-styles>
  <style:page-layout style:name="pm1"><style:page-layout-properties fo:page-width="21cm" fo:page-height="29.7cm" fo:margin-top="2cm" fo:margin-bottom="2cm" fo:margin-left="2cm" fo:margin-right="2cm"/></style:page-layout>
  {"".join(styles)}
 </office:automatic-styles>
 <office:master-styles><style:master-page style:name="Standard" style:page-layout-name="pm1"/></office:master-styles>
 <office:body><office:text>
{chr(10).join(paras)}
</office:text></office:body>
</office:document>
"""


def writer_odt(setup, work, pdf):
    with open(os.path.join(work, "doc.fodt"), "w", encoding="utf-8") as f:
        f.write(fodt(setup))
    soffice(["--convert-to", "odt", "doc.fodt"], work)
    os.makedirs(os.path.join(work, "out"), exist_ok=True)
    soffice(["--convert-to", "pdf", "--outdir", "out", "doc.odt"], work)
    shutil.move(os.path.join(work, "out", "doc.pdf"), pdf)


def writer_docx(setup, work, pdf):
    with open(os.path.join(work, "doc.fodt"), "w", encoding="utf-8") as f:
        f.write(fodt(setup))
    soffice(["--convert-to", "docx:MS Word 2007 XML", "doc.fodt"], work)
    os.makedirs(os.path.join(work, "out"), exist_ok=True)
    soffice(["--convert-to", "pdf", "--outdir", "out", "doc.docx"], work)
    shutil.move(os.path.join(work, "out", "doc.pdf"), pdf)


# --- Typst -------------------------------------------------------------------------------------

def typst(setup, work, pdf):
    fams = ", ".join(f'"{f}"' for f in dict.fromkeys(SETUPS[setup]))
    lines = [f"#set page(width: 18cm, height: auto, margin: 1.5cm)",
             f"#set text(font: ({fams},), size: 14pt)", ""]
    for _, lang, text in cases():
        lit = text.replace("\\", "\\\\").replace('"', '\\"')
        lines.append(f'#block[#set text(lang: "{lang}")\n#"{lit}"]\n')
    with open(os.path.join(work, "doc.typ"), "w", encoding="utf-8") as f:
        f.write("\n".join(lines))
    run(["typst", "compile", "doc.typ", pdf], work)


# --- TeX: XeLaTeX with polyglossia, pandoc, ConTeXt --------------------------------------------

TEX_SPECIAL = {"\\": r"\textbackslash{}", "{": r"\{", "}": r"\}", "$": r"\$", "&": r"\&", "#": r"\#",
               "%": r"\%", "_": r"\_", "^": r"\textasciicircum{}", "~": r"\textasciitilde{}"}
LATIN_WORD = re.compile(r"[A-Za-z0-9().]*[A-Za-z][A-Za-z0-9()]*")
# polyglossia's Arabic environment is capitalised: \\arabic is LaTeX's numbering command
POLY = {"he": "hebrew", "ar": "Arabic", "fa": "persian", "en": "english"}


def tex_escape(s):
    return "".join(TEX_SPECIAL.get(c, c) for c in s)


def tex_fonts(setup):
    latin, hebrew, arabic = SETUPS[setup]
    return (f"\\setmainfont{{{latin}}}\n"
            f"\\newfontfamily\\hebrewfont[Script=Hebrew]{{{hebrew}}}\n"
            f"\\newfontfamily\\arabicfont[Script=Arabic]{{{arabic}}}\n"
            f"\\newfontfamily\\persianfont[Script=Arabic]{{{arabic}}}\n")


def xelatex(setup, work, pdf):
    body = []
    for _, lang, text in cases():
        if lang in RTL:
            # Latin words in a right-to-left paragraph marked English, as polyglossia's users write
            t = LATIN_WORD.sub(lambda m: "\x00" + m.group(0) + "\x01", text)
            t = tex_escape(t).replace("\x00", r"\textenglish{").replace("\x01", "}")
            body.append(f"\\begin{{{POLY[lang]}}}\n{t}\n\\end{{{POLY[lang]}}}\n")
        else:
            body.append(tex_escape(text) + "\n")
    doc = ("\\documentclass[12pt]{article}\n\\usepackage[a4paper,margin=2cm]{geometry}\n"
           "\\usepackage{fontspec}\n\\usepackage{polyglossia}\n\\setmainlanguage{english}\n"
           "\\setotherlanguages{hebrew,arabic,persian}\n" + tex_fonts(setup) +
           "\\setlength{\\parindent}{0pt}\\setlength{\\parskip}{8pt}\\pagestyle{empty}\n"
           "\\begin{document}\n" + "\n".join(body) + "\\end{document}\n")
    with open(os.path.join(work, "doc.tex"), "w", encoding="utf-8") as f:
        f.write(doc)
    run(["xelatex", "-interaction=nonstopmode", "-halt-on-error", "doc.tex"], work)
    shutil.move(os.path.join(work, "doc.pdf"), pdf)


MD_SPECIAL = re.compile(r"([\\`*_{}\[\]()#+\-!<>|])")


def pandoc(setup, work, pdf):
    # pandoc 2.17 sets languages with babel: fonts by \babelfont. Its babel has no "farsi", the
    # name pandoc gives Persian: Persian lines are set as Arabic.
    latin, hebrew, arabic = SETUPS[setup]
    fonts = [f"\\babelfont[hebrew]{{rm}}[Script=Hebrew]{{{hebrew}}}",
             f"\\babelfont[arabic]{{rm}}[Script=Arabic]{{{arabic}}}"]
    # raw LaTeX: header-includes are Markdown, which would take [Script=...] for a link's text
    head = ["---", "lang: en-US", f"mainfont: {latin}", "header-includes: |", "  ```{=latex}"]
    head += ["  " + l for l in fonts]
    head += ["  \\pagestyle{empty}", "  ```", "---", ""]
    body = []
    for _, lang, text in cases():
        # A line that starts "3. " stays a numbered item, as a writer of Markdown gets it.
        md = lambda s: MD_SPECIAL.sub(r"\\\1", s)
        if lang in RTL:
            t = " ".join(f"[{md(w)}]{{lang=en}}" if re.search("[A-Za-z]", w) else md(w) for w in text.split(" "))
            # babel turns the paragraph right to left; pandoc's RTL environment is pdfTeX's alone
            body.append(f"::: {{lang={'ar' if lang == 'fa' else lang}}}\n{t}\n:::\n")
        else:
            body.append(md(text) + "\n")
    with open(os.path.join(work, "doc.md"), "w", encoding="utf-8") as f:
        f.write("\n".join(head) + "\n".join(body))
    run(["pandoc", "doc.md", "--pdf-engine=xelatex", "-V", "geometry:margin=2cm", "-o", pdf], work)


CONTEXT_FONTS = []


def context(setup, work, pdf):
    latin, hebrew, arabic = SETUPS[setup]
    lines = ["\\setupbackend[export=no]"]
    if setup == "dejavu":
        lines.append(f"\\definefontfamily[mainface][rm][{latin}][features=arabic]")
    else:
        lines += [
            f"\\definefallbackfamily[mainface][rm][{hebrew}][range=hebrew,force=yes]",
            f"\\definefallbackfamily[mainface][rm][{arabic}][range=arabic,features=arabic,force=yes]",
            f"\\definefontfamily[mainface][rm][{latin}]"]
    lines += ["\\setupbodyfont[mainface,12pt]", "\\setupdirections[bidi=global,method=three]",
              "\\setupwhitespace[medium]", "\\setupindenting[no]", "\\setuppagenumbering[state=stop]",
              "\\starttext"]
    for _, lang, text in cases():
        t = tex_escape(text)
        if lang in RTL:
            lines.append(f"\\bgroup\\setupalign[r2l]\\righttoleft {t}\\par\\egroup")
        else:
            lines.append(f"\\bgroup\\setupalign[l2r]\\lefttoright {t}\\par\\egroup")
    lines.append("\\stoptext")
    with open(os.path.join(work, "doc.tex"), "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")
    # ConTeXt finds the system's fonts through OSFONTDIR, once its font names are made again.
    env = {"OSFONTDIR": "/usr/share/fonts"}
    if not CONTEXT_FONTS:
        run(["mtxrun", "--script", "fonts", "--reload"], work, env=env)
        CONTEXT_FONTS.append(True)
    run(["context", "--batchmode", "--purgeall", "doc.tex"], work, timeout=600, env=env)
    shutil.move(os.path.join(work, "doc.pdf"), pdf)


# --- pango through cairo ------------------------------------------------------------------------

def pango(setup, work, pdf):
    fams = ",".join(dict.fromkeys(SETUPS[setup]))
    with open(os.path.join(work, "lines.txt"), "w", encoding="utf-8") as f:
        f.write("\n\n".join(text for _, _, text in cases()) + "\n")
    run(["pango-view", "-q", f"--font={fams} 14", f"--output={pdf}", "lines.txt"], work)


PRODUCERS = {
    "chromium": chromium, "wkhtmltopdf": wkhtmltopdf, "writer-web": writer_web, "writer-odt": writer_odt,
    "writer-docx": writer_docx, "typst": typst, "xelatex": xelatex, "pandoc": pandoc, "context": context,
    "pango": pango,
}


# Noto Sans Hebrew and Noto Naskh Arabic hold their script's letters alone (no digits, no
# punctuation) and XeTeX falls back to no other font: the lines would lose glyphs.
NOT_MADE = {("xelatex", "noto"), ("pandoc", "noto")}


def main():
    out = os.path.abspath(sys.argv[1])
    names = sys.argv[2:] or list(PRODUCERS)
    os.makedirs(out, exist_ok=True)
    failed = 0
    for name in names:
        for setup in SETUPS:
            if (name, setup) in NOT_MADE:
                continue
            pdf = os.path.join(out, f"{name}-{setup}.pdf")
            work = tempfile.mkdtemp(prefix=f"matrix-{name}-{setup}-")
            try:
                PRODUCERS[name](setup, work, pdf)
                print(f"{name}-{setup}.pdf")
            except Exception as e:  # one producer's failure leaves the rest of the matrix
                failed += 1
                print(f"{name}-{setup}: FAILED: {e}", file=sys.stderr)
            finally:
                shutil.rmtree(work, ignore_errors=True)
    for d in LO_PROFILE:
        shutil.rmtree(d, ignore_errors=True)
    shutil.copy(os.path.join(HERE, "cases.tsv"), os.path.join(out, "cases.tsv"))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

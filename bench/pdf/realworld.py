#!/usr/bin/env python3
"""Acceptance checks on PDFs made by other programs: every pdf_ops command on each of them.

The inputs are made here, by the programs at hand (each one skipped when it is missing):
LibreOffice (Writer, Impress, Calc; several page sizes, a landscape page, tables, images, an
encrypted and a PDF/A export), pdftocairo, ImageMagick (through a private policy that allows its
PDF writer), img2pdf (scanned-image pages), and qpdf (object and cross-reference streams,
linearised, rotated pages, encryption RC4-40/128, AES-128/256, owner password only). Then an
incremental update that turns and crops pages, and damaged copies (cut short, broken offsets,
wrong stream lengths). Every output is checked with qpdf --check, pdftotext and pdftoppm; the
wrong password must give the exact message and no file. Prints the problems found; exit 1 if any.

Usage: bench/pdf/realworld [BUILD] [KEEP_DIR]   (BUILD holds pdf_ops; KEEP_DIR keeps the files)
"""
import base64
import glob
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import xml.dom.minidom
import zipfile
import zlib

WRONG = "Cannot open an encrypted document. The password is invalid."
PASSWORDS = {"enc_rc4.pdf": "usr", "enc_aes128.pdf": "usr", "enc_aes256.pdf": "usr", "lo_encrypted.pdf": "usr"}
UNREADABLE = ("dmg_cut_inside", "not_a_pdf", "empty", "header_only")
problems = []


def run(cmd, timeout=180, **kw):
    try:
        p = subprocess.run(cmd, capture_output=True, timeout=timeout, **kw)
        return p.returncode, p.stdout.decode(errors="replace"), p.stderr.decode(errors="replace")
    except subprocess.TimeoutExpired:
        return -999, "", "TIMEOUT"


def have(tool):
    return shutil.which(tool) is not None


def png_bytes(width, height, pixel):
    rows = b"".join(b"\0" + b"".join(bytes(pixel(x, y)) for x in range(width)) for y in range(height))
    chunk = lambda t, d: struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d) & 0xFFFFFFFF)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def signature_png():
    """A blue wave on transparency, with a solid corner at its top-left to see its orientation."""
    import math

    def pixel(x, y):
        d = abs(y - (80 + 40 * math.sin(x / 25.0)))
        a = 255 if d < 3 or (x < 40 and y < 40 and x + y < 50) else (int(255 * (5 - d) / 2) if d < 5 else 0)
        return (20, 40, 160, a)
    return png_bytes(360, 160, pixel)


def writer_document(work):
    photo = base64.b64encode(png_bytes(64, 48, lambda x, y: (4 * x, 5 * y, 200, 255))).decode()
    para = "Le présent rapport décrit l’état du projet. Ça marche à Noël : « élève », œuvre, 10 € — fin. " * 6
    rows = "".join(
        f"<table:table-row><table:table-cell><text:p>Ligne {i}</text:p></table:table-cell>"
        f"<table:table-cell><text:p>{i * 3}</text:p></table:table-cell>"
        f"<table:table-cell><text:p>Valeur é{i}</text:p></table:table-cell></table:table-row>" for i in range(1, 15))
    layouts = {"A4": ("21cm", "29.7cm"), "Letter": ("21.59cm", "27.94cm"), "Land": ("29.7cm", "21cm"),
               "A5": ("14.8cm", "21cm")}
    styles = "".join(
        f'<style:page-layout style:name="p{k}"><style:page-layout-properties fo:page-width="{w}" '
        f'fo:page-height="{h}" fo:margin-top="2cm" fo:margin-bottom="2cm" fo:margin-left="2cm" '
        f'fo:margin-right="2cm"/></style:page-layout>'
        f'<style:style style:name="P_{k}" style:family="paragraph" style:master-page-name="M{k}"/>'
        for k, (w, h) in layouts.items())
    masters = "".join(f'<style:master-page style:name="M{k}" style:page-layout-name="p{k}"/>' for k in layouts)
    image = (f'<text:p><draw:frame text:anchor-type="as-char" svg:width="8cm" svg:height="6cm"><draw:image>'
             f'<office:binary-data>{photo}</office:binary-data></draw:image></draw:frame></text:p>')
    table = f'<table:table table:name="T"><table:table-column table:number-columns-repeated="3"/>{rows}</table:table>'
    body = (f'<text:h text:style-name="P_A4" text:outline-level="1">Rapport annuel — page A4</text:h>'
            f'<text:p>{para}</text:p>{image}<text:p>Un lien : <text:a xlink:type="simple" '
            f'xlink:href="https://example.org/">example.org</text:a></text:p>{table}'
            f'<text:p text:style-name="P_Letter">Page au format Letter. {para}</text:p>{image}'
            f'<text:p text:style-name="P_Land">Page paysage A4. {para}</text:p>{table}'
            f'<text:p text:style-name="P_A5">Petite page A5. {para}</text:p>')
    ns = ('xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
          'xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" '
          'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
          'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" '
          'xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" '
          'xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" '
          'xmlns:xlink="http://www.w3.org/1999/xlink" '
          'xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" '
          'xmlns:presentation="urn:oasis:names:tc:opendocument:xmlns:presentation:1.0"')
    text = (f'<?xml version="1.0" encoding="UTF-8"?><office:document {ns} office:version="1.2" '
            f'office:mimetype="application/vnd.oasis.opendocument.text"><office:automatic-styles>{styles}'
            f'</office:automatic-styles><office:master-styles>{masters}</office:master-styles>'
            f'<office:body><office:text>{body}</office:text></office:body></office:document>')
    slides = "".join(
        f'<draw:page draw:name="s{i}" draw:master-page-name="D"><draw:frame svg:x="2cm" svg:y="1.5cm" '
        f'svg:width="24cm" svg:height="3cm"><draw:text-box><text:p>Diapositive {i} : présentation</text:p>'
        f'</draw:text-box></draw:frame><draw:frame svg:x="15cm" svg:y="5cm" svg:width="10cm" svg:height="7.5cm">'
        f'<draw:image><office:binary-data>{photo}</office:binary-data></draw:image></draw:frame></draw:page>'
        for i in range(1, 4))
    show = (f'<?xml version="1.0" encoding="UTF-8"?><office:document {ns} office:version="1.2" '
            f'office:mimetype="application/vnd.oasis.opendocument.presentation"><office:automatic-styles>'
            f'<style:page-layout style:name="PM"><style:page-layout-properties fo:page-width="28cm" '
            f'fo:page-height="15.75cm"/></style:page-layout></office:automatic-styles><office:master-styles>'
            f'<style:master-page style:name="D" style:page-layout-name="PM"/></office:master-styles>'
            f'<office:body><office:presentation>{slides}</office:presentation></office:body></office:document>')
    open(os.path.join(work, "report.fodt"), "w").write(text)
    open(os.path.join(work, "slides.fodp"), "w").write(show)
    with open(os.path.join(work, "sheet.csv"), "w") as f:
        f.write("Nom,Quantité,Prix €\n" + "".join(f"Article {i},{i * 2},{i * 1.5:.2f}\n" for i in range(1, 120)))


def make_inputs(work):
    def lo(fmt, src, dst):
        out = os.path.join(work, "lo-out")
        run(["libreoffice", "--headless", "--convert-to", fmt, "--outdir", out, os.path.join(work, src)], timeout=300)
        made = glob.glob(os.path.join(out, "*"))
        if made:
            os.replace(made[0], os.path.join(work, dst))

    if have("libreoffice"):
        writer_document(work)
        lo("pdf", "report.fodt", "report.pdf")
        lo("docx", "report.fodt", "report.docx")
        lo("pdf", "report.docx", "lo_docx.pdf")
        lo("pptx", "slides.fodp", "slides.pptx")
        lo("pdf", "slides.pptx", "lo_pptx.pdf")
        lo("pdf", "sheet.csv", "lo_calc.pdf")
        option = lambda d: "pdf:writer_pdf_Export:" + d
        lo(option('{"EncryptFile":{"type":"boolean","value":"true"},"DocumentOpenPassword":{"type":"string",'
                  '"value":"usr"},"PermissionPassword":{"type":"string","value":"own"}}'), "report.fodt",
           "lo_encrypted.pdf")
        lo(option('{"SelectPdfVersion":{"type":"long","value":"2"},"UseTaggedPDF":{"type":"boolean","value":"true"}}'),
           "report.fodt", "lo_pdfa.pdf")
    base = os.path.join(work, "report.pdf")
    if not os.path.exists(base):
        sys.exit("LibreOffice is needed for the base documents (apt-get install libreoffice-writer-nogui)")
    p = lambda name: os.path.join(work, name)
    if have("pdftocairo"):
        run(["pdftocairo", "-pdf", base, p("cairo_report.pdf")])
    magick = "/usr/bin/convert"
    if os.path.exists(magick):
        # ImageMagick's policy forbids its PDF coder; a private policy allows writing, and its PDFA
        # coder name (the same writer) is the one that no system policy lists.
        policy = p("magick")
        os.makedirs(policy, exist_ok=True)
        system = open("/etc/ImageMagick-6/policy.xml").read() if os.path.exists("/etc/ImageMagick-6/policy.xml") else "<policymap/>"
        open(os.path.join(policy, "policy.xml"), "w").write(
            re.sub(r'rights="none" pattern="PDF"', 'rights="read|write" pattern="PDF"', system))
        env = dict(os.environ, MAGICK_CONFIGURE_PATH=policy)
        for i in range(1, 4):
            run([magick, "-size", "1240x1754", "xc:white", "-fill", "black", "-draw", "rectangle 100,300 1100,320",
                 "-attenuate", "0.3", "+noise", "Gaussian", "-quality", "80", p(f"scan{i}.jpg")], env=env)
        run([magick, "-size", "1754x1240", "xc:#f0f0e0", "-fill", "black", "-draw", "rectangle 100,300 1600,320",
             p("scan4.jpg")], env=env)
        run([magick] + [p(f"scan{i}.jpg") for i in range(1, 5)] + ["-density", "150", "-units", "PixelsPerInch",
             "-compress", "jpeg", "PDFA:" + p("magick_scan.pdf")], env=env)
        run([magick, p("scan1.jpg"), "-threshold", "60%", "-type", "bilevel", "-compress", "Group4",
             "PDFA:" + p("magick_g4.pdf")], env=env)
        run([magick, p("scan2.jpg"), "-compress", "LZW", "PDFA:" + p("magick_lzw.pdf")], env=env)
        if have("img2pdf"):
            run(["img2pdf", p("scan1.jpg"), p("scan2.jpg"), p("scan4.jpg"), "--pagesize", "A4", "-o", p("img2pdf_scan.pdf")])
    q = lambda *args: run(["qpdf", "--allow-weak-crypto"] + list(args))
    q("--object-streams=generate", base, p("qpdf_objstm.pdf"))
    q("--linearize", base, p("qpdf_linearized.pdf"))
    q(base, "--rotate=+90:1", "--rotate=180:2", "--rotate=270:3", "--", p("qpdf_rotated.pdf"))
    q("--encrypt", "usr", "own", "128", "--use-aes=n", "--", base, p("enc_rc4.pdf"))
    q("--encrypt", "usr", "own", "128", "--use-aes=y", "--", base, p("enc_aes128.pdf"))
    q("--encrypt", "usr", "own", "256", "--", base, p("enc_aes256.pdf"))
    q("--encrypt", "", "own", "256", "--print=none", "--modify=none", "--extract=n", "--", base, p("enc_owner.pdf"))
    q("--encrypt", "", "own", "40", "--", base, p("enc_owner_rc4_40.pdf"))
    incremental(base, p("incremental_cropped.pdf"), {0: "/CropBox [60 120 520 760] /Rotate 90",
                                                     1: "/CropBox [30 30 400 600]", 2: "/Rotate 270",
                                                     3: "/Rotate 180 /CropBox [20 40 380 560]"})
    q("--linearize", "--object-streams=generate", p("incremental_cropped.pdf"), p("qpdf_linearized_cropped.pdf"))
    inherited(base, p("incremental_inherited.pdf"))
    edited(base, p("incremental_content_array.pdf"))
    q(base, "--overlay", p("lo_pptx.pdf") if os.path.exists(p("lo_pptx.pdf")) else base, "--repeat=1", "--",
      p("qpdf_overlay.pdf"))
    data = open(base, "rb").read()
    open(p("dmg_cut_inside.pdf"), "wb").write(data[:int(len(data) * 0.7)])
    open(p("dmg_cut_trailer.pdf"), "wb").write(data[:data.rfind(b"trailer") + 12])
    at = data.rfind(b"startxref")
    open(p("dmg_startxref.pdf"), "wb").write(data[:at] + b"startxref\n1234\n%%EOF\n")
    xref = int(re.search(rb"startxref\s+(\d+)", data[at:]).group(1))
    shifted = re.sub(rb"(\d{10}) (\d{5}) n", lambda m: b"%010d %s n" % (int(m.group(1)) + 7, m.group(2)), data[xref:])
    open(p("dmg_offsets.pdf"), "wb").write(data[:xref] + shifted)
    lengths = list(re.finditer(rb"/Length (\d+)", data))
    m = lengths[min(2, len(lengths) - 1)]
    open(p("dmg_length.pdf"), "wb").write(data[:m.start(1)] + str(int(m.group(1)) + 37).encode() + data[m.end(1):])
    open(p("dmg_prefixed.pdf"), "wb").write(b"GARBAGE" * 20 + b"\n" + data)
    open(p("not_a_pdf.pdf"), "wb").write(b"Hello, this is not a PDF at all\n" * 100)
    open(p("empty.pdf"), "wb").write(b"")
    open(p("header_only.pdf"), "wb").write(b"%PDF-1.7\n%%EOF\n")


class Updating:
    """Incremental updates of a PDF with a classic cross-reference table, as editors write them."""

    def __init__(self, src):
        self.src = src
        self.data = open(src, "rb").read()
        pages = run(["qpdf", "--show-pages", src])[1]
        self.pages = [int(m.group(1)) for m in re.finditer(r"^page \d+: (\d+) 0 R", pages, re.M)]
        trailer = re.search(rb"trailer\s*<<(.*?)>>\s*startxref", self.data, re.S).group(1).decode("latin1")
        self.size = int(re.search(r"/Size (\d+)", trailer).group(1))
        self.root = re.search(r"/Root (\d+ \d+ R)", trailer).group(1)
        self.prev = re.findall(rb"startxref\s+(\d+)", self.data)[-1].decode()

    def show(self, number):
        return run(["qpdf", f"--show-object={number}", self.src])[1].strip()

    def write(self, dst, bodies, size=None):
        out = bytearray(self.data if self.data.endswith(b"\n") else self.data + b"\n")
        offsets = {}
        for number, body in bodies.items():
            offsets[number] = len(out)
            out += b"%d 0 obj\n%s\nendobj\n" % (number, body if isinstance(body, bytes) else body.encode("latin1"))
        start = len(out)
        out += b"xref\n" + b"".join(b"%d 1\n%010d 00000 n \n" % (n, offsets[n]) for n in sorted(offsets))
        out += (f"trailer\n<< /Size {size or self.size} /Root {self.root} /Prev {self.prev} >>\nstartxref\n"
                f"{start}\n%%EOF\n").encode()
        open(dst, "wb").write(out)


def incremental(src, dst, changes):
    """Pages given new entries (crop box, rotation)."""
    u = Updating(src)
    bodies = {}
    for index, extra in changes.items():
        body = re.sub(r"/(CropBox|Rotate) (\[[^\]]*\]|\d+)", "", u.show(u.pages[index]))
        bodies[u.pages[index]] = body[:-2] + " " + extra + " >>"
    u.write(dst, bodies)


def inherited(src, dst):
    """Pages whose size, resources and rotation come from the page tree."""
    u = Updating(src)
    bodies = {}
    resources = None
    for number in u.pages:
        body = u.show(number)
        resources = re.search(r"/Resources (\d+ \d+ R)", body).group(1)
        bodies[number] = re.sub(r"/(MediaBox \[[^\]]*\]|Resources \d+ \d+ R)", "", body)
    tree = int(re.search(r"/Pages (\d+) 0 R", u.show(int(u.root.split()[0]))).group(1))
    body = re.sub(r"/(MediaBox \[[^\]]*\]|Resources \d+ \d+ R)", "", u.show(tree))
    bodies[tree] = body[:-2] + f" /MediaBox [ 0 0 595 842 ] /Rotate 90 /Resources {resources} >>"
    u.write(dst, bodies)


def edited(src, dst):
    """An editor's addition to page 1: its content becomes an array [original, added]."""
    u = Updating(src)
    body = u.show(u.pages[0])
    original = re.search(r"/Contents (\d+ \d+ R)", body).group(1)
    added = b"q 1 0 0 rg 100 100 200 50 re f Q"
    u.write(dst, {u.pages[0]: re.sub(r"/Contents \d+ \d+ R", f"/Contents [ {original} {u.size} 0 R ]", body),
                  u.size: b"<< /Length %d >>\nstream\n%s\nendstream" % (len(added), added)}, u.size + 1)


def check(path, what, password=None):
    pw = [f"--password={password}"] if password else []
    rc, out, err = run(["qpdf", "--check"] + pw + [path])
    if rc != 0:
        problems.append(f"{what}: qpdf --check exit {rc}: {(out + err).strip().splitlines()[-1:]}")
    upw = ["-upw", password] if password else []
    for tool in (["pdftotext"] + upw + [path, "-"], ["pdftoppm", "-r", "10", "-png"] + upw + [path, path + ".ppm"]):
        rc, _, err = run(tool)
        if rc != 0 or "Error" in err:
            problems.append(f"{what}: {tool[0]} exit {rc}: {err.strip()[:200]}")
    for f in glob.glob(path + ".ppm*"):
        os.remove(f)


def ops(build, what, *args, expect=True):
    rc, out, err = run([os.path.join(build, "pdf_ops")] + list(args))
    if rc == -999 or rc < 0 or rc > 2:
        problems.append(f"{what}: {'hang' if rc == -999 else 'crash'} (exit {rc}) {err[:200]}")
    elif expect and rc != 0:
        problems.append(f"{what}: failed: {err.strip()}")
    elif not expect and rc == 0:
        problems.append(f"{what}: succeeded on an input that should fail")
    elif not expect and not err.strip():
        problems.append(f"{what}: failed without a message")
    return rc, out, err


def one(build, work, name, sig):
    src = os.path.join(work, name)
    out = os.path.join(work, "out", name[:-4])
    os.makedirs(out, exist_ok=True)
    o = lambda n: os.path.join(out, n)
    password = PASSWORDS.get(name)
    readable = not name.startswith(UNREADABLE) and password is None
    rc, count, err = ops(build, f"{name} count", "count", src, expect=readable)
    if rc == 0:
        ref = run(["qpdf", "--show-npages", src])
        if ref[0] in (0, 3) and ref[1].strip() != count.strip():
            problems.append(f"{name} count: {count.strip()}, qpdf says {ref[1].strip()}")
    pages = int(count) if rc == 0 else None
    rc, text, _ = ops(build, f"{name} text", "text", src, expect=readable)
    # Text outside a crop box is not on the page as seen: ours leaves it out, pdftotext keeps it.
    if rc == 0 and "cropped" not in name:
        ref = run(["pdftotext", "-cropbox", src, "-"])[1]
        ours, theirs = len("".join(text.split())), len("".join(ref.split()))
        if theirs > 20 and ours < 0.9 * theirs:
            problems.append(f"{name} text: {ours} characters, pdftotext -cropbox {theirs}")
    ops(build, f"{name} txt", "txt", src, o("text.txt"), expect=readable)
    if ops(build, f"{name} docx", "docx", src, o("text.docx"), expect=readable)[0] == 0:
        try:
            with zipfile.ZipFile(o("text.docx")) as z:
                xml.dom.minidom.parseString(z.read("word/document.xml"))
        except Exception as e:  # a package that a word processor would refuse
            problems.append(f"{name} docx: {e}")
    if ops(build, f"{name} split", "split", o("split"), src, expect=readable)[0] == 0:
        for f in sorted(glob.glob(o("split/*.pdf"))):
            check(f, f"{name} split {os.path.basename(f)}")
    if ops(build, f"{name} protect", "protect", src, o("locked.pdf"), "Secret1", expect=readable)[0] == 0:
        check(o("locked.pdf"), f"{name} protect", "Secret1")
        if ops(build, f"{name} unprotect", "unprotect", o("locked.pdf"), o("unlocked.pdf"), "Secret1")[0] == 0:
            check(o("unlocked.pdf"), f"{name} unprotect")
        rc, _, err = ops(build, f"{name} wrong password", "unprotect", o("locked.pdf"), o("wrong.pdf"), "nope",
                         expect=False)
        if err.strip() != WRONG or os.path.exists(o("wrong.pdf")):
            problems.append(f"{name} wrong password: {err.strip()!r}, file left: {os.path.exists(o('wrong.pdf'))}")
    if password:
        for given in (password, "own"):
            if ops(build, f"{name} unprotect with {given}", "unprotect", src, o(f"open_{given}.pdf"), given)[0] == 0:
                check(o(f"open_{given}.pdf"), f"{name} unprotect with {given}")
        rc, _, err = ops(build, f"{name} wrong password", "unprotect", src, o("wrong.pdf"), "nope", expect=False)
        if err.strip() != WRONG:
            problems.append(f"{name} wrong password: {err.strip()!r}")
    if ops(build, f"{name} watermark", "watermark", src, o("watermark.pdf"), "CONFIDENTIEL — réservé à l’équipe",
           expect=readable)[0] == 0:
        check(o("watermark.pdf"), f"{name} watermark")
    places = ["1:haut-gauche", "1:centre", "1:bas-droite", "2:haut-droite", "2:bas-gauche", "3:centre-droite",
              "3:haut-centre", "4:bas-centre", "4:centre-gauche", "99:centre", "0:centre", "1:Bas droite"]
    if ops(build, f"{name} sign", "sign", src, o("signed.pdf"), sig, *places, expect=readable)[0] == 0:
        check(o("signed.pdf"), f"{name} sign")
    return pages if readable else None


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
    keep = sys.argv[2] if len(sys.argv) > 2 else None
    work = os.path.abspath(keep) if keep else tempfile.mkdtemp(prefix="plivora-realworld.")
    os.makedirs(work, exist_ok=True)
    try:
        make_inputs(work)
        sig = os.path.join(work, "signature.png")
        open(sig, "wb").write(signature_png())
        names = sorted(os.path.basename(f) for f in glob.glob(os.path.join(work, "*.pdf")))
        counts = {n: one(build, work, n, sig) for n in names}
        readable = [os.path.join(work, n) for n in names if counts[n]]
        print(f"{len(names)} inputs: {', '.join(names)}", flush=True)
        merged = os.path.join(work, "out", "merged.pdf")
        if ops(build, "merge of every readable input", "merge", merged, *readable)[0] == 0:
            check(merged, "merge")
            expected = sum(c for c in counts.values() if c)
            got = int(run(["qpdf", "--show-npages", merged])[1] or 0)
            if got != expected:
                problems.append(f"merge: {got} pages instead of {expected}")
            print(f"merged {len(readable)} inputs: {got} pages", flush=True)
    finally:
        if not keep:
            shutil.rmtree(work, ignore_errors=True)
    print("problems:" if problems else "no problem found")
    for p in problems:
        print("  " + p)
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()

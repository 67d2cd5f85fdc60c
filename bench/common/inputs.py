"""Benchmark inputs written by other producers than ours, deterministic (the same bytes of text and
images on every machine; the producers' dates aside):

- gs_book(path, pages): a book written by ghostscript's pdfwrite from PostScript text (its standard
  fonts, embedded as subsets), a heading, 54 lines of text and a rule a page.
- groff_book(path, pages): a book typeset by groff (`groff -ms -Tpdf`): a section heading and four
  justified paragraphs a page, page numbers in the header.
- mixed_cairo(path, pages, photos): a report written by cairo (libcairo through ctypes: its own PDF
  writer, TrueType fonts from fontconfig embedded as subsets): text on every page, a vector chart
  (bars, a curve, a pie, dashed grid) on even pages, one photograph (a 3508 x 2480 JPEG, embedded as it
  is) drawn at 200 x 141 pt on odd pages, no photograph drawn twice.
Each checks the page count of what it wrote.
"""
import ctypes
import ctypes.util
import math
import os
import random
import subprocess
import sys

WORDS = ["document", "archive", "facture", "contrat", "rapport", "page", "client", "signature", "montant",
         "date", "adresse", "dossier", "service", "compte", "livraison", "commande", "total", "article",
         "quantite", "reference", "echeance", "reception", "numero", "societe", "annee", "donnees",
         "prevision", "budget", "trimestre", "releve", "paiement", "banque", "assurance", "sinistre"]
ACCENTED = ["échéance", "réception", "numéro", "société", "année", "données", "prévision", "relevé",
            "reçu", "à", "été", "trimestre", "clôture", "créance", "dépense", "intérêts"]


def page_count(path):
    out = subprocess.run(["qpdf", "--show-npages", path], capture_output=True, text=True)
    return int(out.stdout.strip()) if out.returncode in (0, 3) and out.stdout.strip().isdigit() else -1


def _check(path, pages, producer):
    found = page_count(path)
    if found != pages:
        sys.exit(f"{producer} wrote {found} pages into {path}, {pages} expected")


def _ps_string(text):
    return "(" + text.replace("\\", "\\\\").replace("(", "\\(").replace(")", "\\)") + ")"


def gs_book(path, pages, seed=7):
    rng = random.Random(seed)
    ps = path + ".ps"
    with open(ps, "w") as f:
        f.write("%!PS-Adobe-3.0\n<< /PageSize [595 842] >> setpagedevice\n"
                "/H /Helvetica-Bold findfont 15 scalefont def\n/T /Times-Roman findfont 10.5 scalefont def\n"
                "/C /Courier findfont 9 scalefont def\n/L { moveto show } bind def\n")
        for n in range(1, pages + 1):
            f.write(f"H setfont {_ps_string(f'Chapitre {1 + n // 20}, page {n}')} 56 780 L\n"
                    "0.2 0.4 0.8 setrgbcolor 1.2 setlinewidth 56 770 moveto 539 770 lineto stroke 0 setgray\n")
            font = "C" if n % 7 == 0 else "T"
            f.write(f"{font} setfont\n")
            for line in range(54):
                text = " ".join(rng.choice(WORDS) for _ in range(11 if font == "T" else 9))
                f.write(f"{_ps_string(text)} 56 {750 - line * 12.6:.1f} L\n")
            f.write(f"T setfont {_ps_string(str(n))} 290 40 L showpage\n")
    subprocess.run(["gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pdfwrite", "-dPDFSETTINGS=/prepress",
                    f"-sOutputFile={path}", ps],
                   check=True)
    os.remove(ps)
    _check(path, pages, "ghostscript")


def groff_book(path, pages, seed=11):
    rng = random.Random(seed)
    source = path + ".ms"
    with open(source, "w") as f:
        f.write(".nr PS 10\n.nr VS 12\n.nr LL 6.2i\n.nr PO 0.9i\n.nr HM 0.8i\n.nr FM 0.8i\n")
        f.write(".ds LH Rapport annuel\n.ds CH\n.ds RH Page %\n")
        for n in range(1, pages + 1):
            f.write(f".SH\nSection {n}: {rng.choice(WORDS).capitalize()} et {rng.choice(WORDS)}\n")
            for _ in range(4):
                words = [rng.choice(WORDS) for _ in range(78)]
                words[0] = words[0].capitalize()
                f.write(".PP\n" + " ".join(words) + ".\n")
            if n < pages:
                f.write(".bp\n")
    with open(path, "wb") as out:
        subprocess.run(["groff", "-ms", "-Tpdf", "-dpaper=a4", "-P-pa4", "-P-e", source], stdout=out, check=True)
    os.remove(source)
    _check(path, pages, "groff")


class _Cairo:
    """The few calls of libcairo's C interface that the mixed file needs."""

    def __init__(self):
        name = ctypes.util.find_library("cairo") or "libcairo.so.2"
        try:
            lib = ctypes.CDLL(name)
        except OSError:
            sys.exit("libcairo is needed for the mixed input (Debian: libcairo2)")
        P, D, I, S = ctypes.c_void_p, ctypes.c_double, ctypes.c_int, ctypes.c_char_p
        signatures = {
            "cairo_pdf_surface_create": (P, [S, D, D]), "cairo_create": (P, [P]),
            "cairo_select_font_face": (None, [P, S, I, I]), "cairo_set_font_size": (None, [P, D]),
            "cairo_move_to": (None, [P, D, D]), "cairo_line_to": (None, [P, D, D]),
            "cairo_rectangle": (None, [P, D, D, D, D]), "cairo_arc": (None, [P, D, D, D, D, D]),
            "cairo_close_path": (None, [P]), "cairo_new_path": (None, [P]),
            "cairo_set_source_rgb": (None, [P, D, D, D]), "cairo_set_line_width": (None, [P, D]),
            "cairo_set_dash": (None, [P, ctypes.POINTER(D), I, D]), "cairo_stroke": (None, [P]),
            "cairo_fill": (None, [P]), "cairo_show_text": (None, [P, S]), "cairo_save": (None, [P]),
            "cairo_restore": (None, [P]), "cairo_translate": (None, [P, D, D]), "cairo_scale": (None, [P, D, D]),
            "cairo_image_surface_create": (P, [I, I, I]),
            "cairo_surface_set_mime_data": (I, [P, S, P, ctypes.c_ulong, P, P]),
            "cairo_set_source_surface": (None, [P, P, D, D]), "cairo_paint": (None, [P]),
            "cairo_surface_destroy": (None, [P]), "cairo_show_page": (None, [P]), "cairo_destroy": (None, [P]),
            "cairo_surface_finish": (None, [P]), "cairo_surface_status": (I, [P]), "cairo_status": (I, [P]),
            "cairo_pdf_surface_set_metadata": (None, [P, I, S]),
        }
        for fn, (restype, argtypes) in signatures.items():
            f = getattr(lib, fn)
            f.restype, f.argtypes = restype, argtypes
            setattr(self, fn[len("cairo_"):], f)


def mixed_cairo(path, pages, photos, seed=5):
    """photos: the JPEG files to draw, one per odd page (at least (pages + 1) // 2 of them)."""
    needed = (pages + 1) // 2
    if len(photos) < needed:
        sys.exit(f"{needed} photos are needed for {pages} mixed pages, {len(photos)} given")
    c = _Cairo()
    rng = random.Random(seed)
    width, height = 595.0, 842.0
    pdf = c.pdf_surface_create(path.encode(), width, height)
    c.pdf_surface_set_metadata(pdf, 0, b"Rapport d'activite")  # CAIRO_PDF_METADATA_TITLE
    cr = c.create(pdf)
    keep = []  # the JPEG bytes stay alive until the file is finished (cairo writes them at its pace)

    def text(x, y, size, face, bold, line):
        c.select_font_face(cr, face, 0, 1 if bold else 0)
        c.set_font_size(cr, size)
        c.move_to(cr, x, y)
        c.show_text(cr, line.encode())

    def paragraph(x, y, lines, words_per_line):
        c.set_source_rgb(cr, 0.1, 0.1, 0.12)
        for i in range(lines):
            words = [rng.choice(WORDS + ACCENTED) for _ in range(words_per_line)]
            text(x, y + i * 12.5, 9.5, b"DejaVu Serif", False, " ".join(words))

    def chart(x, y, w, h):
        c.set_source_rgb(cr, 0.85, 0.85, 0.85)
        c.set_line_width(cr, 0.5)
        dash = (ctypes.c_double * 2)(3.0, 2.0)
        c.set_dash(cr, dash, 2, 0.0)
        for i in range(6):
            c.move_to(cr, x, y + h - i * h / 5)
            c.line_to(cr, x + w * 0.62, y + h - i * h / 5)
        c.stroke(cr)
        c.set_dash(cr, dash, 0, 0.0)
        bars = 10
        for i in range(bars):
            value = rng.uniform(0.15, 1.0)
            c.set_source_rgb(cr, 0.2 + 0.05 * i, 0.4, 0.8 - 0.05 * i)
            c.rectangle(cr, x + 6 + i * w * 0.6 / bars, y + h * (1 - value), w * 0.6 / bars - 6, h * value)
            c.fill(cr)
        c.set_source_rgb(cr, 0.85, 0.25, 0.2)
        c.set_line_width(cr, 1.6)
        for i in range(24):
            px, py = x + i * w * 0.62 / 23, y + h * (0.5 + 0.35 * math.sin(i / 3.0 + rng.random()))
            (c.move_to if i == 0 else c.line_to)(cr, px, py)
        c.stroke(cr)
        c.set_source_rgb(cr, 0, 0, 0)
        c.set_line_width(cr, 1)
        c.move_to(cr, x, y)
        c.line_to(cr, x, y + h)
        c.line_to(cr, x + w * 0.62, y + h)
        c.stroke(cr)
        angle, cx, cy, r = 0.0, x + w * 0.83, y + h / 2, h * 0.42
        for i in range(5):
            share = 2 * math.pi * (0.1 + 0.2 * rng.random()) if i < 4 else 2 * math.pi - angle
            c.set_source_rgb(cr, [0.9, 0.3, 0.2, 0.4, 0.7][i], [0.6, 0.7, 0.3, 0.5, 0.2][i], [0.2, 0.8, 0.6, 0.9, 0.5][i])
            c.move_to(cr, cx, cy)
            c.arc(cr, cx, cy, r, angle, angle + share)
            c.close_path(cr)
            c.fill(cr)
            angle += share
        for i in range(5):
            c.set_source_rgb(cr, 0.2, 0.2, 0.2)
            text(x + 4 + i * w * 0.12, y + h + 12, 7.5, b"DejaVu Sans", False, f"T{i + 1} {2020 + i}")

    photo = 0
    for n in range(1, pages + 1):
        c.set_source_rgb(cr, 0.1, 0.2, 0.45)
        text(56, 64, 16, b"DejaVu Sans", True, f"Rapport d'activité, section {n}")
        if n % 2 == 0:
            chart(56, 90, 483, 200)
            paragraph(56, 340, 36, 12)
        else:
            data = open(photos[photo], "rb").read()
            photo += 1
            buffer = ctypes.create_string_buffer(data, len(data))
            keep.append(buffer)
            image = c.image_surface_create(1, 3508, 2480)  # CAIRO_FORMAT_RGB24; its pixels are never drawn
            if c.surface_set_mime_data(image, b"image/jpeg", ctypes.cast(buffer, ctypes.c_void_p), len(data),
                                       None, None) != 0:
                sys.exit("cairo refused a JPEG")
            c.save(cr)
            c.translate(cr, 339, 90)
            c.scale(cr, 200 / 3508, 141 / 2480)
            c.set_source_surface(cr, image, 0, 0)
            c.paint(cr)
            c.restore(cr)
            c.surface_destroy(image)
            paragraph(56, 100, 11, 6)
            paragraph(56, 250, 42, 12)
        c.set_source_rgb(cr, 0.3, 0.3, 0.3)
        text(290, 810, 8, b"DejaVu Sans", False, str(n))
        c.show_page(cr)
    status = c.status(cr)
    c.destroy(cr)
    c.surface_finish(pdf)
    status = status or c.surface_status(pdf)
    c.surface_destroy(pdf)
    del keep
    if status != 0:
        sys.exit(f"cairo could not write {path} (status {status})")
    _check(path, pages, "cairo")


def encrypted(source, aes256_path, rc4_path, user, owner):
    """AES-256 and RC4 (128-bit) copies written by qpdf."""
    subprocess.run(["qpdf", "--encrypt", user, owner, "256", "--", source, aes256_path], check=True)
    subprocess.run(["qpdf", "--allow-weak-crypto", "--encrypt", user, owner, "128", "--use-aes=n", "--", source,
                    rc4_path], check=True)

#!/usr/bin/env python3
"""The text recognition benchmarks: ours (`pdf_ops txt`: the text export of the PDF tools, through the
service and the worker, which recognises the pages without text) against the `tesseract` command on the
same page images.

Inputs (made once into BUILD/bench/ocr-inputs and reused): 20 A4 pages of French text with accents,
digits and amounts, drawn by ImageMagick at 300 dpi in grey with scanner noise and a rotation of 0.5 to
1 degree, one PNG a page, wrapped one image a page into an image-only PDF by img2pdf (checked: no page
has a text layer); the text drawn on each page is kept for the word error rate.

Figures (../common/measure.py: a fresh process a run, started by job_measure, the sides interleaved,
RUNS runs, medians):
  ocr_cpu      CPU time a page: ours on the 20-page PDF on one core (one recognition thread), against the command on each
               page image in turn with OMP_THREAD_LIMIT=1, both pinned to one core; goal <= 1.05 x
  ocr_wall_20  wall time of the 20 pages, ours on the bench's cores (threads as the engine picks them)
               against the command run page by page on the same cores, the faster of the command as it
               comes (OpenMP) and with OMP_THREAD_LIMIT=1; goal <= 0.35 x; ocr_cpu_20 (info): the
               CPU a page of the same runs
  ocr_wer      ours: word error rate against the known text (words: runs of letters and digits, case
               and accents kept), goal <= 3 %; the command's beside it (info)
  ocr_rss_mb   peak memory (PSS) of our 20-page job, against one run of the command (info), with the
               one-thread job's and what each further thread costs (info)

Environment: PLIVORA_BENCH_RUNS (3 here), PLIVORA_BENCH_CORES ("0-5"), PLIVORA_BENCH_ONLY
(comma-separated figure prefixes).
"""
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import textwrap

os.environ.setdefault("PLIVORA_BENCH_RUNS", "3")
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import measure  # noqa: E402

ONLY = [p for p in os.environ.get("PLIVORA_BENCH_ONLY", "").split(",") if p]
PAGES = 20
LANGUAGES = "fra+eng"

SENTENCES = [
    "Le relevé de compte du 15 mars 2026 indique un solde créditeur de 1 284,50 euros.",
    "Les élèves ont visité le château après une longue promenade dans la forêt.",
    "À côté de la fenêtre, le garçon lisait une lettre reçue la veille de Noël.",
    "La réunion du comité aura lieu le jeudi 7 avril à 14 h 30 dans la salle numéro 12.",
    "Nous vous prions de bien vouloir régler la facture avant la fin du mois.",
    "Le médecin a prescrit un traitement de trois semaines, à prendre après chaque repas.",
    "Cette année, l'été fut très chaud et les récoltes ont été moins abondantes que prévu.",
    "La bibliothèque municipale prête des ouvrages, des disques et des journaux anciens.",
    "Il faut compter environ quarante minutes de trajet entre la gare et l'hôtel.",
    "Le propriétaire s'engage à effectuer les réparations nécessaires avant le 30 juin.",
    "Votre dossier complet doit être déposé au guichet avant le vendredi 18 octobre.",
    "Les enfants jouaient près de la rivière pendant que leurs parents préparaient le dîner.",
    "Le contrat prévoit une période d'essai de deux mois, renouvelable une seule fois.",
    "Après la pluie, une odeur de terre mouillée s'élevait des jardins du village.",
    "Le montant total de la commande s'élève à 3 472,80 euros, frais de port compris.",
    "La cérémonie s'est déroulée en présence du maire et de nombreux habitants du quartier.",
    "Veuillez trouver ci-joint la copie de votre attestation d'assurance pour l'année 2027.",
    "Le train régional part de la deuxième voie à 8 h 15 et arrive à Lyon vers midi.",
    "Une fête populaire réunit chaque été les familles autour d'un grand repas partagé.",
    "Le musée présente une exposition consacrée aux peintres du siècle dernier.",
    "Les travaux de rénovation de la façade commenceront au début du printemps prochain.",
    "La pharmacie de garde est ouverte le dimanche de 9 h à 19 h, sauf les jours fériés.",
    "Le numéro de votre contrat figure en haut à droite de chaque avis d'échéance.",
    "Elle a noté soigneusement les dépenses du ménage dans un petit carnet à spirale.",
    "Le boulanger du coin prépare chaque matin des croissants et des pains aux céréales.",
    "Les résultats définitifs seront publiés sur le site de l'université le 2 septembre.",
    "Pour toute réclamation, adressez un courrier au service client en précisant vos références.",
    "Le vieux pêcheur racontait ses souvenirs de tempêtes à qui voulait bien l'écouter.",
    "Le loyer mensuel de 760 euros comprend les charges d'eau et l'entretien des parties communes.",
    "Un rendez-vous vous est proposé le mardi 21 mai à 10 h 45 au cabinet du docteur Lefèvre.",
]


def wanted(*names):
    return not ONLY or any(n.startswith(p) for n in names for p in ONLY)


def page_text(seed):
    """A page's text: 8 paragraphs of 3 sentences (none twice), in lines of at most 72 characters."""
    chosen = random.Random(seed).sample(SENTENCES, 24)
    return "\n\n".join("\n".join(textwrap.wrap(" ".join(chosen[i:i + 3]), 72)) for i in range(0, 24, 3))


def make_inputs(folder):
    """The page images, their texts and the 20-page PDF (made once, reused)."""
    os.makedirs(folder, exist_ok=True)
    pdf = os.path.join(folder, "scans_20.pdf")
    images = [os.path.join(folder, f"page_{i + 1:02d}.png") for i in range(PAGES)]
    texts = [os.path.join(folder, f"page_{i + 1:02d}.txt") for i in range(PAGES)]
    if not os.path.exists(pdf):
        for i in range(PAGES):
            text = page_text(1000 + i)
            with open(texts[i], "w", encoding="utf-8") as f:
                f.write(text)
            angle = (0.5 + 0.5 * (i % 5) / 4) * (1 if i % 2 == 0 else -1)
            print(f"  making page {i + 1} (rotated {angle:.2f} degrees)", flush=True)
            subprocess.run(["convert", "-size", "2480x3508", "xc:white", "-units", "PixelsPerInch", "-density", "300",
                            "-font", "DejaVu-Serif", "-pointsize", "11", "-fill", "black", "-interline-spacing", "6",
                            "-annotate", "+236+330", text,
                            "-attenuate", "0.35", "+noise", "Gaussian", "-blur", "0x0.6",
                            "-background", "white", "-rotate", f"{angle:.2f}", "-gravity", "center",
                            "-extent", "2480x3508", "-colorspace", "Gray", "-type", "Grayscale", "-depth", "8",
                            "-density", "300", images[i]], check=True)
        part = pdf + ".part"
        subprocess.run(["img2pdf", "-o", part] + images, check=True)
        os.replace(part, pdf)
    # An image-only PDF: no page draws any text.
    fonts = subprocess.run(["pdffonts", pdf], capture_output=True, text=True, check=True).stdout.splitlines()
    if len(fonts) > 2:
        sys.exit(f"{pdf} has fonts: it is not an image-only PDF")
    known = []
    for path in texts:
        with open(path, encoding="utf-8") as f:
            known.append(f.read())
    return pdf, images, known


def words_of(text):
    return re.findall(r"[^\W_]+", text)


def edits(expected, recognised):
    """Word edits (substitutions, insertions, deletions) from the expected words to the recognised."""
    a, b = words_of(expected), words_of(recognised)
    row = list(range(len(b) + 1))
    for i in range(1, len(a) + 1):
        diagonal, row[0] = row[0], i
        for j in range(1, len(b) + 1):
            above = row[j]
            row[j] = min(above + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1]))
            diagonal = above
    return row[-1], len(a)


def error_rate(known, recognised):
    total_edits = total_words = 0
    for expected, got in zip(known, recognised):
        e, n = edits(expected, got)
        total_edits += e
        total_words += n
    return 100.0 * total_edits / total_words


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
    ops = os.path.join(build, "pdf_ops")
    for tool in ("tesseract", "convert", "img2pdf", "pdffonts"):
        if not shutil.which(tool):
            sys.exit(f"{tool} is needed (scripts/install-deps installs it)")
    if not os.access(ops, os.X_OK):
        sys.exit(f"{ops} is missing (scripts/build builds it)")
    m = measure.Measure(build)
    print(f"ocr benchmarks: medians of {measure.RUNS} interleaved runs, cores {m.cores}, {measure.load()}",
          flush=True)
    pdf, images, known = make_inputs(os.path.join(build, "bench", "ocr-inputs"))
    work = tempfile.mkdtemp(prefix="plivora-bench-ocr.", dir=os.path.join(build, "bench"))
    out = lambda name: os.path.join(work, name)
    # The command page by page, as a user runs it on each page image (its defaults: LSTM, automatic
    # page segmentation), in one job; as it comes (Debian's build runs parts of a page on OpenMP
    # threads), and with OpenMP held to one thread (OMP_THREAD_LIMIT=1, as Tesseract's documentation
    # advises when pages run side by side), which spends far less CPU.
    def peer_loop(limit):
        return ["sh", "-c", ("OMP_THREAD_LIMIT=1; export OMP_THREAD_LIMIT; " if limit else "")
                + 'for f in "$@"; do tesseract "$f" "$0/$(basename "$f" .png)" -l ' + LANGUAGES
                + ' 2>/dev/null || exit 1; done', work] + images

    def ours_text():
        with open(out("ours.txt"), encoding="utf-8") as f:
            return f.read()

    def peer_texts():
        texts = []
        for image in images:
            with open(out(os.path.basename(image)[:-4] + ".txt"), encoding="utf-8") as f:
                texts.append(f.read())
        return texts

    try:
        one = None
        if wanted("ocr_cpu", "ocr_rss"):
            cores = m.cores
            m.cores = cores[:1]
            # The command as it comes is left out here: on one core its OpenMP threads (ten a line)
            # take turns spinning, 3 to 4 times the CPU of one thread.
            r = m.interleaved({"ours": [ops, "txt", pdf, out("ours.txt")],
                               "tesseract_omp1": peer_loop(True)}, label="ocr_cpu (one core)")
            m.cores = cores
            one = r["ours"]
            m.figure("ocr_cpu", r["ours"]["cpu"] / PAGES, "tesseract_omp1", r["tesseract_omp1"]["cpu"] / PAGES, 1.05)
        if wanted("ocr_wall_20", "ocr_wer", "ocr_rss"):
            r = m.interleaved({"ours": [ops, "txt", pdf, out("ours.txt")], "tesseract": peer_loop(False),
                               "tesseract_omp1": peer_loop(True)}, label="ocr_wall_20")
            ref = min(("tesseract", "tesseract_omp1"), key=lambda n: r[n]["wall"])
            m.figure("ocr_wall_20", r["ours"]["wall"], ref, r[ref]["wall"], 0.35)
            m.figure("ocr_cpu_20", r["ours"]["cpu"] / PAGES, "tesseract_omp1", r["tesseract_omp1"]["cpu"] / PAGES,
                     None)
            # The export joins the pages: the words of all of them, in order, against all the known ones.
            ours_wer = error_rate(["\n".join(known)], [ours_text()])
            peer_wer = error_rate(known, peer_texts())
            m.limit("ocr_wer", ours_wer, 3.0, "%", 2)
            m.figure("ocr_wer_vs_tesseract", ours_wer, "tesseract", peer_wer, None, "%", 2)
            single = m.interleaved({"tesseract": ["tesseract", images[0], out("single"), "-l", LANGUAGES]},
                                   label="ocr_rss (one page)")
            m.figure("ocr_rss_mb", r["ours"]["pss"], "tesseract", single["tesseract"]["pss"], None, "MB", 1)
            m.figure("ocr_rss_mb_sum", r["ours"]["peak"], "tesseract", single["tesseract"]["peak"], None, "MB", 1)
            if one:
                m.figure("ocr_rss_mb_1_thread", one["pss"], "tesseract", single["tesseract"]["pss"], None, "MB", 1)
        m.summary("ocr")
    finally:
        shutil.rmtree(work, ignore_errors=True)
        m.close()


if __name__ == "__main__":
    main()

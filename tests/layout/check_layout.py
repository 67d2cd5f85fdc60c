#!/usr/bin/env python3
"""The layering rules of app/, checked on the include lines of its sources.

    check_layout.py APP_DIR --repo REPO_DIR --qt-include QT_INCLUDE_ROOT [--poppler-include POPPLER_ROOT]

- models/ and services/ (the PDF engine in services/pdf/ included) include no header of Qt Widgets,
  Qt Gui, Qt Print Support or Qt OpenGL Widgets (by module path or by class header name), no toolkit
  header, and no header of the screens (app/'s top, screens/) or of desktop/.
- models/ includes only models/ among the app's headers.
- Nothing outside the PDF engine includes its private headers (services/pdf/src, text, ocr, zip, worker):
  the services and the screens use its interface, "pdf/".
- Every quoted include names a header by its path under app/ ("services/api_service.h"), the engine's
  interface as "pdf/...", or, inside the engine's private src/, text/, ocr/, zip/ and worker/, a header of those
  folders by its bare name. Generated headers (moc output, plivora_build_settings.h) are the only exceptions.
- Nothing in app/ includes a header of host/ or of platform/win32.
- The PDF engine's boundary, in app/, host/ and platform/: only the engine's private parts (services/pdf/src,
  text, ocr, zip, worker) and the plug-ins (platform/plugins/) include a header of the PDF libraries (qpdf,
  Poppler, MuPDF, libzip, libpng, libdeflate, Tesseract, Leptonica), quoted or not; the engine's interface
  (include/pdf/, interface/) does not. Only the engine includes its own headers (those of src/, text/,
  ocr/, zip/ and worker/, known by their names), however they are spelled (<pdf_engine.h>,
  "pdf/pdf_engine.h").
- The screens are two targets, app/'s top above screens/: screens/ includes no header of app/'s top
  (the home screen opens those screens through screens/home_navigation.h), and desktop/ includes no
  header of either.

Prints one line per broken rule and exits with 1 when there is any, 0 otherwise.
"""
import argparse
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
SOURCE_SUFFIXES = ('.h', '.cpp', '.h.in')
GUI_MODULES = ('QtWidgets', 'QtGui', 'QtPrintSupport', 'QtOpenGLWidgets', 'QtOpenGL')
GENERATED = {'plivora_build_settings.h'}


def part_of(relative):
    """The part of app/ that a file belongs to: models, services, engine, desktop or screens."""
    if relative.startswith('models/'):
        return 'models'
    if relative.startswith('services/pdf/'):
        return 'engine'
    if relative.startswith('services/'):
        return 'services'
    if relative.startswith('desktop/'):
        return 'desktop'
    return 'screens'


def top_of_app(relative):
    """True for a file at app/'s top (the shell and the screens that the home screen opens)."""
    return part_of(relative) == 'screens' and not relative.startswith('screens/')


def screens_rule(relative, target):
    """The rule that an include of `target` (an app header) from `relative` breaks among the screens'
    two targets and desktop/, or None."""
    if relative.startswith('screens/') and top_of_app(target):
        return "screens/ includes no header of app/'s top (it opens those screens through HomeNavigation)"
    if relative.startswith('desktop/') and part_of(target) == 'screens':
        return "desktop/ includes no header of the screens (app/'s top or screens/)"
    return None


def engine_private(relative):
    return relative.startswith(('services/pdf/src/', 'services/pdf/text/', 'services/pdf/ocr/',
                                'services/pdf/zip/', 'services/pdf/worker/'))


def header_names(directory):
    """The names of the headers directly inside a folder (class headers have no suffix)."""
    if not os.path.isdir(directory):
        return set()
    return {name for name in os.listdir(directory) if os.path.isfile(os.path.join(directory, name))}


def sources(app_dir):
    for folder, subfolders, files in os.walk(app_dir):
        subfolders.sort()
        for name in sorted(files):
            if name.endswith(SOURCE_SUFFIXES):
                path = os.path.join(folder, name)
                yield os.path.relpath(path, app_dir).replace(os.sep, '/'), path


def resolve(app_dir, relative, spelled):
    """The header under app/ that a quoted include names (relative to app/), or None."""
    candidates = [spelled]
    if spelled.startswith('pdf/'):
        candidates = ['services/pdf/include/' + spelled]
    elif engine_private(relative) and '/' not in spelled:
        candidates = ['services/pdf/' + folder + '/' + spelled for folder in ENGINE_PRIVATE_FOLDERS]
    for candidate in candidates:
        if '..' not in candidate.split('/') and os.path.isfile(os.path.join(app_dir, candidate)):
            return candidate
    return None


def check(app_dir, repo_dir, qt_include):
    gui_classes = set()
    for module in GUI_MODULES:
        gui_classes |= {name for name in header_names(os.path.join(qt_include, module)) if '.' not in name}
    foreign = set()  # the headers of host/ and platform/win32
    for folder in (os.path.join(repo_dir, 'host'), os.path.join(repo_dir, 'platform', 'win32')):
        for root, _, files in os.walk(folder):
            foreign |= {name for name in files if name.endswith('.h')}

    problems = []
    for relative, path in sources(app_dir):
        part = part_of(relative)
        with open(path, encoding='utf-8') as source:
            lines = source.read().splitlines()
        for number, line in enumerate(lines, 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            quoted, spelled = match.group(1) == '"', match.group(2).strip()
            where = f'{relative}:{number}: {match.group(1)}{spelled}{">" if not quoted else chr(34)}'

            def report(rule):
                problems.append(f'{where}: {rule}')

            first = spelled.split('/')[0]
            base = spelled.split('/')[-1]
            if spelled.startswith(('host/', 'platform/')) or (base in foreign and not quoted and '/' not in spelled):
                report('app/ never includes a header of host/ or platform/win32')
                continue
            if part in ('models', 'services', 'engine'):
                if first in GUI_MODULES or (not quoted and '/' not in spelled and spelled in gui_classes):
                    report(f'{part} include no Qt Widgets or Qt Gui header')
                    continue
                if first == 'toolkit':
                    report(f'{part} include no toolkit header')
                    continue
            if not quoted:
                continue

            if spelled.endswith('.moc') or spelled in GENERATED:
                continue
            target = resolve(app_dir, relative, spelled)
            if target is None:
                report('an app header is spelled by its path under app/ ("services/...", "screens/...", '
                       '"auth.h"), the engine interface as "pdf/..."')
                continue
            target_part = part_of(target)
            screens_broken = screens_rule(relative, target)
            if screens_broken:
                report(screens_broken)
                continue
            if part in ('models', 'services', 'engine') and target_part in ('screens', 'desktop'):
                report(f'{part} include no header of the screens or of desktop/')
            elif part == 'models' and target_part != 'models':
                report('models include only models/ headers')
            elif part != 'engine' and engine_private(target):
                report(f'{part} include only the PDF engine interface ("pdf/..."), not its src/, text/, ocr/ or zip/')
    return problems


# The PDF libraries' headers: by path prefix, by name, and (Poppler's own classes, which no part of the
# program uses any more) by their best-known names, with the names of the files in Poppler's include
# root where its private headers are installed.
LIBRARY_PREFIXES = {'qpdf/': 'qpdf', 'poppler/': 'Poppler', 'goo/': 'Poppler', 'splash/': 'Poppler',
                    'fofi/': 'Poppler', 'mupdf/': 'MuPDF', 'libpng/': 'libpng', 'libpng16/': 'libpng',
                    'tesseract/': 'Tesseract', 'leptonica/': 'Leptonica'}
LIBRARY_HEADERS = {'zip.h': 'libzip', 'zipconf.h': 'libzip', 'png.h': 'libpng', 'pngconf.h': 'libpng',
                   'pnglibconf.h': 'libpng', 'libdeflate.h': 'libdeflate', 'allheaders.h': 'Leptonica'}
POPPLER_HEADERS = {'PDFDoc.h', 'TextOutputDev.h', 'GlobalParams.h', 'SplashOutputDev.h', 'CairoOutputDev.h',
                   'PDFDocFactory.h', 'GfxState.h', 'XRef.h', 'Catalog.h'}
ENGINE_PRIVATE_FOLDERS = ('src', 'text', 'ocr', 'zip', 'worker')


def library_of(spelled, poppler_headers):
    """The PDF library whose header an include names, or None."""
    for prefix, library in LIBRARY_PREFIXES.items():
        if spelled.startswith(prefix):
            return library
    if spelled in LIBRARY_HEADERS:
        return LIBRARY_HEADERS[spelled]
    if spelled.startswith('poppler-') or ('/' not in spelled and spelled in poppler_headers):
        return 'Poppler'
    return None


def boundary_sources(app_dir, repo_dir):
    """(shown name, path, inside the engine or the plug-ins) of the sources of app/, host/ and platform/."""
    for relative, path in sources(app_dir):
        yield relative, path, engine_private(relative)
    for top in ('host', 'platform'):
        for relative, path in sources(os.path.join(repo_dir, top)):
            shown = f'{top}/{relative}'
            yield shown, path, shown.startswith('platform/plugins/')


def check_engine_boundary(app_dir, repo_dir, poppler_include):
    """The PDF engine's boundary: the libraries' headers and the engine's own, outside the engine."""
    poppler_headers = set(POPPLER_HEADERS)
    if poppler_include and os.path.isdir(poppler_include):
        poppler_headers |= header_names(poppler_include)
    engine_headers = set()
    for folder in ENGINE_PRIVATE_FOLDERS:
        engine_headers |= {name for name in header_names(os.path.join(app_dir, 'services', 'pdf', folder))
                           if name.endswith('.h')}
    problems = []
    for shown, path, inside in boundary_sources(app_dir, repo_dir):
        with open(path, encoding='utf-8') as source:
            lines = source.read().splitlines()
        in_engine = inside and not shown.startswith(('host/', 'platform/'))
        for number, line in enumerate(lines, 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            spelled = match.group(2).strip()
            closing = '"' if match.group(1) == '"' else '>'
            where = f'{shown}:{number}: {match.group(1)}{spelled}{closing}'
            library = library_of(spelled, poppler_headers)
            if library and not inside:
                problems.append(f'{where}: only the PDF engine (services/pdf/src, text, ocr, zip, worker) and the '
                                f'plug-ins include a header of {library}')
            elif not library and spelled.split('/')[-1] in engine_headers and not in_engine:
                problems.append(f'{where}: only the PDF engine includes its own headers: elsewhere its '
                                'interface ("pdf/..."), not its src/, text/, ocr/ or zip/')
    return problems


def merge_reports(layering, boundary):
    """One report for an include line: the layering's, except that the boundary's says more than the
    layering's about the spelling (an engine header under a name that no longer resolves)."""
    def line_of(problem):
        return problem.split(': ', 1)[0]

    on_boundary = {line_of(problem) for problem in boundary}
    kept = [problem for problem in layering
            if not (line_of(problem) in on_boundary and ': an app header is spelled by its path' in problem)]
    reported = {line_of(problem) for problem in kept}
    return kept + [problem for problem in boundary if line_of(problem) not in reported]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('app_dir')
    parser.add_argument('--repo', required=True, help='the checkout (for host/ and platform/win32)')
    parser.add_argument('--qt-include', required=True, help='the Qt include root (holding QtWidgets/)')
    parser.add_argument('--poppler-include', default='/usr/include/poppler',
                        help="Poppler's include root, where its private headers are installed (optional)")
    arguments = parser.parse_args()
    if not os.path.isdir(os.path.join(arguments.qt_include, 'QtWidgets')):
        print(f'check_layout: no QtWidgets/ in {arguments.qt_include}', file=sys.stderr)
        return 2
    problems = merge_reports(check(arguments.app_dir, arguments.repo, arguments.qt_include),
                             check_engine_boundary(arguments.app_dir, arguments.repo, arguments.poppler_include))
    for problem in problems:
        print(problem)
    if problems:
        print(f'check_layout: {len(problems)} include(s) break the layering', file=sys.stderr)
        return 1
    print('check_layout: the includes of app/, host/ and platform/ keep the layering')
    return 0


if __name__ == '__main__':
    sys.exit(main())

#!/usr/bin/python3
"""What a screen reader reads of the running program on Linux, through the accessibility bus.

accessibility_bus.py BUILD_DIR

Starts, in a scratch folder, an X server (Xvfb), a private D-Bus session with a throw-away keyring,
the accessibility bus (at-spi-bus-launcher, at-spi2-registryd), the local account service and the
program with accessibility on; signs in with the demo account through AT-SPI, then walks the sign-in,
home, document, categories and folders screens: every control that takes the focus is named, the
bottom bar's destinations are nodes of the tree, a row of the list opens a document whose download
announces its progress, the category sheet takes the focus on a row that the arrows move and Enter
chooses, and Tab, then Shift+Tab, moves the focus to a new control at every press until it comes
round (the focus judged by the program's focus events, since Qt leaves the focused state on a list's
current row after the focus left it). Exit code 77: a tool is missing.

The program's server is 127.0.0.1:8765: the run takes a network namespace of its own (unshare) so that
its service owns that port whatever else runs on the machine. There is no window manager: the window
is given the keyboard with xdotool, which also types the keys.
With PLIVORA_SCREENSHOT_DIR set, each screen is written there as a11y_NAME.png; on a failure the end of
each process's log is printed (PLIVORA_A11Y_LOG characters of it, 4000 unless set).
"""

import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import warnings

# The interfaces' getters of this AT-SPI version are marked deprecated in the bindings; they work.
warnings.filterwarnings("ignore", category=DeprecationWarning)

DEMO_EMAIL = "demo@plivora.test"
DEMO_PASSWORD = "plivora-demo"
# Generous: a loaded machine starts the program and answers slowly; every wait ends as soon as its
# condition holds.
DEADLINE = 60.0
MOVE_DEADLINE = 20.0


def skip(why):
    print("SKIP: " + why)
    sys.exit(77)


def fail(why):
    raise AssertionError(why)


# --- The processes --------------------------------------------------------------------------------

class Processes:
    def __init__(self, scratch):
        self.scratch = scratch
        self.started = []

    def start(self, name, args, **kw):
        log = open(os.path.join(self.scratch, name + ".log"), "wb")
        kw.setdefault("stdout", log)
        kw.setdefault("stderr", subprocess.STDOUT)
        process = subprocess.Popen(args, **kw)
        self.started.append((name, process))
        return process

    def stop(self):
        for name, process in reversed(self.started):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()

    def log(self, name):
        try:
            with open(os.path.join(self.scratch, name + ".log"), "rb") as f:
                return f.read().decode("utf-8", "replace")
        except OSError:
            return ""


def wait_until(condition, what, deadline=DEADLINE, pump=None):
    end = time.monotonic() + deadline
    while True:
        if pump:
            pump()
        value = condition()
        if value:
            return value
        if time.monotonic() > end:
            fail("timed out waiting for " + what)
        time.sleep(0.05)  # the polling step, not a synchronisation


def read_line(stream, pattern, deadline=DEADLINE):
    """The first line of `stream` (a pipe) that matches `pattern`."""
    end = time.monotonic() + deadline
    buffered = b""
    os.set_blocking(stream.fileno(), False)
    while time.monotonic() < end:
        try:
            chunk = stream.read()
        except BlockingIOError:
            chunk = None
        if chunk:
            buffered += chunk
            for line in buffered.decode("utf-8", "replace").splitlines():
                if re.search(pattern, line):
                    return line
        time.sleep(0.05)
    fail("no line matching %r in %r" % (pattern, buffered[-2000:]))


def start_session(build, scratch, processes, env):
    """Xvfb, D-Bus, the keyring, the accessibility bus, the service and the program."""
    # The X server picks a free display and tells it on the pipe.
    read_fd, write_fd = os.pipe()
    processes.start("xvfb", ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1280x800x24",
                             "-nolisten", "tcp", "-noreset"], pass_fds=(write_fd,), env=env)
    os.close(write_fd)
    with os.fdopen(read_fd) as displays:
        display = displays.readline().strip()
    if not display:
        fail("Xvfb gave no display: " + processes.log("xvfb"))
    env["DISPLAY"] = ":" + display

    bus = processes.start("dbus", ["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                          stdout=subprocess.PIPE, env=env)
    env["DBUS_SESSION_BUS_ADDRESS"] = read_line(bus.stdout, r"^unix:").strip()

    # The credential store keeps the session token: a keyring unlocked with a throw-away password.
    keyring = processes.start("keyring", ["gnome-keyring-daemon", "--foreground", "--unlock",
                                          "--components=secrets"],
                              stdin=subprocess.PIPE, env=env)
    keyring.stdin.write(b"plivora-a11y")
    keyring.stdin.close()

    def answers(*args):
        return subprocess.run(["dbus-send", "--session", "--print-reply"] + list(args), env=env,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0
    wait_until(lambda: answers("--dest=org.freedesktop.secrets", "/org/freedesktop/secrets",
                               "org.freedesktop.DBus.Peer.Ping"), "the keyring")

    processes.start("a11y-bus", ["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"], env=env)
    wait_until(lambda: answers("--dest=org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus.GetAddress"),
               "the accessibility bus")

    service = processes.start("service", [os.path.join(build, "plivora-account-service"), "--listen",
                                          "127.0.0.1:8765", "--seed-demo", "--data",
                                          os.path.join(scratch, "service"), "--stop-on-stdin-eof"],
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env)
    read_line(service.stdout, r"http://127\.0\.0\.1:8765/")

    program_env = dict(env, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
                       QT_ACCESSIBILITY="1")
    program_env.pop("QT_QPA_PLATFORMTHEME", None)
    program = processes.start("program", [os.path.join(build, "Plivora")], env=program_env)
    return program


# --- The accessibility tree -----------------------------------------------------------------------

class Reader:
    """The program as a screen reader sees it: its tree and the focus events it sends."""

    def __init__(self, program, env):
        import gi
        gi.require_version("Atspi", "2.0")
        from gi.repository import Atspi, GLib
        self.Atspi = Atspi
        self.GLib = GLib
        self.env = env
        self.program = program
        Atspi.init()
        self.focus_events = []
        self.progress_values = []
        # Qt sends focus events only once a listener for them is registered.
        self.listener = Atspi.EventListener.new(self._on_event)
        self.listener.register("focus:")
        self.listener.register("object:state-changed:focused")
        self.listener.register("object:property-change:accessible-value")
        self.app = None

    def _on_event(self, event):
        if event.type.startswith("focus") or (event.type.endswith("focused") and event.detail1 == 1):
            self.focus_events.append(event.source)
        elif event.type.endswith("accessible-value"):
            try:
                if event.source.get_role() == self.Atspi.Role.PROGRESS_BAR:
                    self.progress_values.append(self.Atspi.Value.get_current_value(event.source))
            except Exception:
                pass

    def pump(self):
        context = self.GLib.MainContext.default()
        while context.pending():
            context.iteration(False)

    def find_app(self):
        desktop = self.Atspi.get_desktop(0)

        def app():
            for i in range(desktop.get_child_count()):
                child = desktop.get_child_at_index(i)
                if child is not None and child.get_name() == "Plivora" and child.get_child_count() > 0:
                    return child
            if self.program.poll() is not None:
                fail("the program ended with %d" % self.program.returncode)
            return None
        self.app = wait_until(app, "the program on the accessibility bus", pump=self.pump)

    # Nodes

    def walk(self, node=None, depth=0):
        node = node or self.app
        yield node
        if depth > 60:
            return
        try:
            count = node.get_child_count()
        except Exception:
            return
        for i in range(min(count, 500)):
            try:
                child = node.get_child_at_index(i)
            except Exception:
                continue
            if child is not None:
                yield from self.walk(child, depth + 1)

    def states(self, node):
        try:
            return node.get_state_set()
        except Exception:
            return None

    def has(self, node, state):
        states = self.states(node)
        return bool(states) and states.contains(state)

    def shown(self, node):
        S = self.Atspi.StateType
        return self.has(node, S.SHOWING) and self.has(node, S.VISIBLE)

    def find(self, name, roles=None, focusable=True):
        for node in self.walk():
            try:
                if node.get_name() == name and self.shown(node) and (
                        roles is None or node.get_role() in roles) and (
                        not focusable or self.has(node, self.Atspi.StateType.FOCUSABLE)):
                    return node
            except Exception:
                continue
        return None

    def wait_for(self, name, roles=None, what=None, focusable=True):
        return wait_until(lambda: self.find(name, roles, focusable), what or ("« %s » in the tree" % name),
                          pump=self.pump)

    def describe(self, node):
        try:
            return "%s « %s »" % (node.get_role_name(), node.get_name())
        except Exception:
            return "(gone)"

    def where(self, node):
        """A node and its ancestors, for a message."""
        line = []
        while node is not None and len(line) < 12:
            try:
                extents = node.get_extents(self.Atspi.CoordType.WINDOW)
                line.append("%s at %d,%d %dx%d" % (self.describe(node), extents.x, extents.y, extents.width,
                                                   extents.height))
            except Exception:
                line.append(self.describe(node))
            node = node.get_parent()
        return " in ".join(line)

    def unnamed_focusables(self):
        S = self.Atspi.StateType
        found = []
        for node in self.walk():
            if self.has(node, S.FOCUSABLE) and self.shown(node):
                try:
                    name = (node.get_name() or "").strip()
                except Exception:
                    continue
                if not name:
                    found.append(self.where(node))
        return found

    def press(self, node):
        action = node.get_action_iface()
        if action is None:
            fail(self.describe(node) + " has no action")
        for i in range(action.get_n_actions()):
            if action.get_action_name(i) in ("Press", "press", "click"):
                action.do_action(i)
                return
        fail("%s has no press action (%s)" % (
            self.describe(node), [action.get_action_name(i) for i in range(action.get_n_actions())]))

    def set_text(self, node, text):
        editable = node.get_editable_text_iface()
        if editable is None:
            fail(self.describe(node) + " cannot be edited")
        editable.set_text_contents(text)

    # Keys, through the X server as a keyboard would type them.

    def focus_window(self):
        """Gives the program's window the keyboard (there is no window manager to do it)."""
        def window():
            found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.program.pid)],
                                   env=self.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
            ids = found.stdout.split()
            return ids[0] if ids else None
        subprocess.run(["xdotool", "windowfocus", "--sync", wait_until(window, "the program's window")],
                       env=self.env, check=True, timeout=DEADLINE)

    def key(self, keys):
        subprocess.run(["xdotool", "key", "--clearmodifiers", keys], env=self.env, check=True)

    # The focus

    def stop_of(self, node):
        """The control a focus event names: a list's row stands for its list."""
        R = self.Atspi.Role
        try:
            if node.get_role() in (R.LIST_ITEM, R.TABLE_CELL, R.TREE_ITEM):
                parent = node.get_parent()
                if parent is not None and parent.get_role() in (R.LIST, R.LIST_BOX, R.TABLE,
                                                                R.TREE, R.TREE_TABLE):
                    return parent
        except Exception:
            pass
        return node

    def same(self, a, b):
        if a is None or b is None:
            return False
        return a.path == b.path and a.get_process_id() == b.get_process_id()

    def settled_focus(self):
        """The last focus event once the events have stopped for a moment."""
        seen = len(self.focus_events)
        end = time.monotonic() + 0.4
        while time.monotonic() < end:
            self.pump()
            if len(self.focus_events) != seen:
                seen = len(self.focus_events)
                end = time.monotonic() + 0.4
            time.sleep(0.02)
        return self.focus_events[-1] if self.focus_events else None

    def settled_focus_and_name(self):
        """The settled focus and its name. An object that a focus event named may be gone by the time
        it is read (a control drawn again, under load): the focus is then read again."""
        for attempt in range(5):
            focused = self.stop_of(self.settled_focus())
            try:
                return focused, (focused.get_name() or "").strip()
            except self.GLib.Error:
                if attempt == 4:
                    raise
        return None, ""

    def tab_walk(self, key, start):
        """Presses `key` until the focus comes back to `start`; every press must move the focus to a
        control not reached before, named."""
        chain = [start]
        names = [self.describe(start)]
        for _ in range(40):
            before = len(self.focus_events)
            self.key(key)
            wait_until(lambda: len(self.focus_events) > before and not self.same(
                self.stop_of(self.focus_events[-1]), chain[-1]),
                "the focus to move from %s on %s (after %s)" % (names[-1], key, " → ".join(names)),
                deadline=MOVE_DEADLINE, pump=self.pump)
            focused, name = self.settled_focus_and_name()
            if self.same(focused, chain[-1]):
                fail("%s stuck on %s (after %s)" % (key, names[-1], " → ".join(names)))
            if self.same(focused, start):
                return names
            if any(self.same(focused, seen) for seen in chain):
                fail("%s comes back to %s before the chain closes (%s)" % (
                    key, self.describe(focused), " → ".join(names)))
            if not name:
                fail("%s reaches an unnamed %s in %s (after %s)" % (
                    key, self.describe(focused), self.describe(focused.get_parent()), " → ".join(names)))
            chain.append(focused)
            names.append(self.describe(focused))
        fail("%s never comes round: %s" % (key, " → ".join(names)))


# --- The walk -------------------------------------------------------------------------------------

def shot(env, name):
    folder = os.environ.get("PLIVORA_SCREENSHOT_DIR")
    if folder and shutil.which("import"):
        subprocess.run(["import", "-window", "root", os.path.join(folder, "a11y_%s.png" % name)],
                       env=env, check=False)


def check_screen(reader, env, name, first):
    """`first` takes the focus; the screen's controls are named and Tab goes round both ways."""
    shot(env, name)
    unnamed = reader.unnamed_focusables()
    if unnamed:
        fail("%s: focusable nodes without a name: %s" % (name, "; ".join(unnamed)))
    component = first.get_component_iface()
    if component is None or not component.grab_focus():
        fail("%s: %s does not take the focus" % (name, reader.describe(first)))
    # Already focused, the control gets no new focus event.
    wait_until(lambda: (reader.focus_events and reader.same(reader.stop_of(reader.focus_events[-1]), first))
               or reader.has(first, reader.Atspi.StateType.FOCUSED),
               "the focus on " + reader.describe(first), pump=reader.pump)
    reader.settled_focus()
    start = first
    forward = reader.tab_walk("Tab", start)
    backward = reader.tab_walk("shift+Tab", start)
    if backward[1:] != list(reversed(forward[1:])):
        fail("%s: Shift+Tab does not go back the way Tab came: %s / %s" % (
            name, " → ".join(forward), " → ".join(backward)))
    print("%s: %s" % (name, " → ".join(forward)))


def run(build, scratch):
    env = dict(os.environ)
    for var in ("DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "WAYLAND_DISPLAY", "AT_SPI_BUS_ADDRESS",
                "GNOME_KEYRING_CONTROL", "SSH_AUTH_SOCK", "QT_QPA_PLATFORM"):
        env.pop(var, None)
    home = os.path.join(scratch, "home")
    runtime = os.path.join(scratch, "runtime")
    for folder in (home, runtime, os.path.join(scratch, "service")):
        os.makedirs(folder)
    os.chmod(runtime, 0o700)
    env.update(HOME=home, XDG_DATA_HOME=os.path.join(home, "data"),
               XDG_CONFIG_HOME=os.path.join(home, "config"), XDG_CACHE_HOME=os.path.join(home, "cache"),
               XDG_RUNTIME_DIR=runtime, LANG="fr_FR.UTF-8")
    processes = Processes(scratch)
    try:
        program = start_session(build, scratch, processes, env)
        # The reader speaks to the same buses as the program.
        os.environ.update({k: env[k] for k in ("DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR")})
        reader = Reader(program, env)
        reader.find_app()
        R = reader.Atspi.Role

        # Sign-in: the fields and buttons by their names; the addition read from its label.
        email = reader.wait_for("Adresse email", what="the sign-in screen")
        reader.focus_window()
        check_screen(reader, env, "sign-in", email)
        question = wait_until(lambda: next((n for n in reader.walk() if re.search(
            r"(\d+) \+ (\d+) = \?", n.get_name() or "")), None), "the addition", pump=reader.pump)
        a, b = map(int, re.search(r"(\d+) \+ (\d+) = \?", question.get_name()).groups())
        reader.set_text(email, DEMO_EMAIL)
        reader.set_text(reader.wait_for("Mot de passe", (R.PASSWORD_TEXT, R.TEXT, R.ENTRY)), DEMO_PASSWORD)
        reader.set_text(reader.wait_for("Ta réponse"), str(a + b))
        reader.press(reader.wait_for("Se connecter", (R.PUSH_BUTTON,)))

        # Home: the bottom bar's destinations are there, every control named, Tab goes round.
        categories = reader.wait_for("Mes catégories", (R.PUSH_BUTTON,), "the home screen")
        tabs = wait_until(lambda: next((n for n in reader.walk() if n.get_role() == R.PAGE_TAB_LIST
                                        and reader.shown(n)), None), "the bottom bar", pump=reader.pump)
        names = [tabs.get_child_at_index(i).get_name() for i in range(tabs.get_child_count())
                 if tabs.get_child_at_index(i).get_role() == R.PAGE_TAB]
        if names != ["Accueil", "Catégories"]:
            fail("the bottom bar's tabs: %s" % names)
        tools = reader.wait_for("Tous les outils PDF", (R.PUSH_BUTTON,), "« Tous les outils PDF » as a button")
        if not reader.has(tools, reader.Atspi.StateType.FOCUSABLE):
            fail("« Tous les outils PDF » does not take the focus")
        check_screen(reader, env, "home", reader.wait_for("Rechercher un document"))

        # A document, pressed as a row of the list: its download announces its progress, then its
        # screen is walked as the others.
        documents = wait_until(lambda: next((n for n in reader.walk() if n.get_role() == R.LIST
                                             and n.get_name() == "Accueil" and reader.shown(n)), None),
                               "the list of documents", pump=reader.pump)
        row = wait_until(lambda: next((documents.get_child_at_index(i) for i in range(documents.get_child_count())
                                       if documents.get_child_at_index(i).get_role() == R.LIST_ITEM
                                       and reader.has(documents.get_child_at_index(i),
                                                      reader.Atspi.StateType.FOCUSABLE)), None),
                         "a document in the list", pump=reader.pump)
        print("document: %s (%s)" % (row.get_name(), row.get_description()))
        reader.press(row)
        reader.wait_for("Catégorie", (R.PUSH_BUTTON,), "the document screen")
        wait_until(lambda: reader.progress_values, "the download's progress announced", pump=reader.pump)
        wait_until(lambda: reader.find("Ouvrir le PDF", (R.PUSH_BUTTON,)) and reader.has(
            reader.find("Ouvrir le PDF", (R.PUSH_BUTTON,)), reader.Atspi.StateType.ENABLED),
            "the document downloaded", pump=reader.pump)
        print("document progress: %s" % reader.progress_values)
        check_screen(reader, env, "document", reader.wait_for("Retour", (R.PUSH_BUTTON,)))

        # The category sheet is one list: it takes the focus on a row, Down moves it to the next row,
        # Enter chooses and the sheet goes.
        reader.press(reader.wait_for("Changer de catégorie", (R.PUSH_BUTTON,)))

        def sheet_list():
            return next((n for n in reader.walk() if n.get_role() == R.LIST
                         and n.get_name() == "Changer de catégorie" and reader.shown(n)), None)
        sheet = wait_until(sheet_list, "the category sheet", pump=reader.pump)

        def focused_row():
            last = reader.focus_events[-1] if reader.focus_events else None
            if last is not None and last.get_role() == R.LIST_ITEM and reader.same(last.get_parent(), sheet):
                return last
            return None
        first = wait_until(focused_row, "the focus on a row of the sheet", pump=reader.pump).get_name()
        shot(env, "category-sheet")
        reader.key("Down")
        second = wait_until(lambda: focused_row() is not None and focused_row().get_name() != first
                            and focused_row().get_name(), "Down to move to the next row of the sheet",
                            deadline=MOVE_DEADLINE, pump=reader.pump)
        reader.key("Return")
        wait_until(lambda: sheet_list() is None, "the sheet to close on Enter", pump=reader.pump)
        print("category sheet: %s → %s, chosen" % (first, second))
        wait_until(lambda: reader.find("Ouvrir le PDF", (R.PUSH_BUTTON,)) and reader.has(
            reader.find("Ouvrir le PDF", (R.PUSH_BUTTON,)), reader.Atspi.StateType.ENABLED),
            "the category changed", pump=reader.pump)
        reader.press(reader.wait_for("Retour", (R.PUSH_BUTTON,)))
        categories = reader.wait_for("Mes catégories", (R.PUSH_BUTTON,), "the home screen again")

        # Categories, from the app bar; then the folders, from its card.
        reader.press(categories)
        back = reader.wait_for("Retour", (R.PUSH_BUTTON,), "the categories screen")
        reader.wait_for("Nouvelle catégorie", what="the categories screen's button")
        check_screen(reader, env, "categories", back)
        reader.press(reader.wait_for("Dossiers et partages", (R.PUSH_BUTTON,)))
        reader.wait_for("Nouveau", (R.PUSH_BUTTON,), "the folders screen")
        check_screen(reader, env, "folders", reader.wait_for("Dossiers", (R.PAGE_TAB_LIST, R.PAGE_TAB)))
        print("PASS")
    except Exception as error:  # a failed check, or the bus saying the program is gone: the logs tell
        for name in ("program", "service", "a11y-bus"):
            tail = int(os.environ.get("PLIVORA_A11Y_LOG", "4000"))
            print("--- %s log:\n%s" % (name, processes.log(name)[-tail:]), file=sys.stderr)
        print("FAIL: %s" % error, file=sys.stderr)
        return 1
    finally:
        processes.stop()
    return 0


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    build = os.path.abspath(sys.argv[1])
    for tool in ("Xvfb", "dbus-daemon", "dbus-send", "gnome-keyring-daemon", "xdotool"):
        if not shutil.which(tool):
            skip(tool + " is not installed (scripts/install-deps)")
    if not os.path.exists("/usr/libexec/at-spi-bus-launcher"):
        skip("at-spi2-core is not installed (scripts/install-deps)")
    try:
        import gi
        gi.require_version("Atspi", "2.0")
        from gi.repository import Atspi  # noqa: F401
    except (ImportError, ValueError):
        skip("python3-pyatspi is not installed (scripts/install-deps)")

    # A network of its own, where 127.0.0.1:8765 is free.
    if not os.environ.get("PLIVORA_A11Y_NETNS"):
        if subprocess.run(["unshare", "-rn", "true"], stderr=subprocess.DEVNULL).returncode != 0:
            skip("no network namespace for the service's port (unshare -rn)")
        os.environ["PLIVORA_A11Y_NETNS"] = "1"
        return subprocess.run(["unshare", "-rn", sys.executable] + sys.argv).returncode
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)

    scratch = tempfile.mkdtemp(prefix="plivora-a11y.")
    try:
        return run(build, scratch)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    sys.exit(main())

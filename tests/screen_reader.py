"""A private session bus with the accessibility bus on it, read through AT-SPI as a screen
reader reads windows."""

import os
import shutil
import signal
import subprocess
import tempfile

from common import stop


class AccessibilityBus:
    """A private session bus whose accessibility bus this process reads through AT-SPI, as a screen
    reader would. Programs started with env_for() speak AT-SPI on it. One per test process: the AT-SPI
    client library binds itself to the first bus it is shown."""

    def __init__(self, display):
        self.dir = tempfile.mkdtemp(prefix="trelkin-a11y-")
        # The bus launcher puts its socket under the runtime directory; a private one keeps it
        # apart from any other session on the machine.
        session_env = dict(display.env, XDG_RUNTIME_DIR=self.dir)
        self.session = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                                        env=session_env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        address = self.session.stdout.readline().strip()
        self.variables = dict(XDG_RUNTIME_DIR=self.dir, DBUS_SESSION_BUS_ADDRESS=address,
                              QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
        # Asking for the address starts the launcher, which starts the accessibility bus.
        reply = subprocess.run(["dbus-send", "--session", "--print-reply=literal", "--dest=org.a11y.Bus",
                                "/org/a11y/bus", "org.a11y.Bus.GetAddress"],
                               env=dict(session_env, **self.variables), capture_output=True, text=True, timeout=20)
        if reply.returncode != 0 or not reply.stdout.strip():
            raise RuntimeError("the accessibility bus did not start: " + reply.stderr)
        a11y_address = reply.stdout.strip()
        # The registry starts on the first call to it; a client asking meanwhile would give up on it
        # for good, so it is called once here, with time to start.
        from gi.repository import Gio
        connection = Gio.DBusConnection.new_for_address_sync(
            a11y_address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION)
        connection.call_sync("org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root", "org.freedesktop.DBus.Peer",
                             "Ping", None, None, Gio.DBusCallFlags.NONE, 20000)
        # The bus's own processes do not always end with the session; they are ended by name.
        self.helpers = [self._pid_of(connection, "org.a11y.atspi.Registry")]
        connection.close_sync()
        session = Gio.DBusConnection.new_for_address_sync(
            address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION)
        self.helpers.append(self._pid_of(session, "org.a11y.Bus"))
        session.close_sync()
        os.environ.update(DBUS_SESSION_BUS_ADDRESS=address, AT_SPI_BUS_ADDRESS=a11y_address)
        import pyatspi
        from gi.repository import GLib
        self.pyatspi = pyatspi
        self.context = GLib.MainContext.default()

    @staticmethod
    def _pid_of(connection, name):
        from gi.repository import GLib, Gio
        reply = connection.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                     "GetConnectionUnixProcessID", GLib.Variant("(s)", (name,)), None,
                                     Gio.DBusCallFlags.NONE, 5000)
        return reply.unpack()[0]

    def env_for(self, env):
        """`env` for a program that speaks AT-SPI on this bus."""
        env = dict(env, **self.variables)
        # Given the bus's address outright, this toolkit connects but never registers its windows.
        env.pop("AT_SPI_BUS_ADDRESS", None)
        return env

    def listen(self, *event_types, data=False):
        """A list that collects (type, source) of the events from now on, as pump() lets them
        in, with `data` (type, source, any_data, detail1), and the function that stops it."""
        events = []
        listener = lambda event: events.append((event.type, event.source) + (
            (event.any_data, event.detail1) if data else ()))
        self.pyatspi.Registry.registerEventListener(listener, *event_types)
        return events, lambda: self.pyatspi.Registry.deregisterEventListener(listener, *event_types)

    def pump(self):
        while self.context.pending():
            self.context.iteration(False)

    def application(self, pid):
        """The accessible application of the process, once it has a window on the bus."""
        desktop = self.pyatspi.Registry.getDesktop(0)
        for index in range(desktop.childCount):
            app = desktop.getChildAtIndex(index)
            try:
                if app is not None and app.get_process_id() == pid and app.childCount > 0:
                    return app
            except Exception:  # an application that has just left the bus
                continue
        return None

    def close(self):
        for pid in self.helpers:  # the launcher takes its bus with it
            try:
                os.kill(pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
        stop(self.session)
        self.session.stdout.close()
        shutil.rmtree(self.dir, ignore_errors=True)


def walk(accessible):
    """The accessible and all below it, depth first, in the order of the tree."""
    yield accessible
    for index in range(accessible.childCount):
        child = accessible.getChildAtIndex(index)
        if child is not None:
            yield from walk(child)

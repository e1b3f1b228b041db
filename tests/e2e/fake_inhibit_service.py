"""A stand-in on the session bus of a test desktop for a service that takes sleep inhibitors.

    /usr/bin/python3 fake_inhibit_service.py portal|power-management|gnome-session STATE_FILE
                     [--refuse | --vanish | --wrong-type | --no-inhibitor | --twice]
                     [--delay SECONDS]

portal: owns org.freedesktop.portal.Desktop and serves org.freedesktop.portal.Inhibit; an
inhibitor is a request object below /org/freedesktop/portal/desktop/request/, given back by
its org.freedesktop.portal.Request.Close. power-management: owns
org.freedesktop.PowerManagement and serves org.freedesktop.PowerManagement.Inhibit; an
inhibitor is a cookie, given back by UnInhibit. gnome-session: owns org.gnome.SessionManager
and serves its Inhibit, Uninhibit and IsInhibited; an inhibitor is a cookie. Like the real
services, all drop a client's inhibitors when its connection leaves the bus.

After every change it writes STATE_FILE (JSON, replaced whole): "asked" (Inhibit calls so
far), "granted" (inhibitors handed out so far) and "held" (those not given back, each a dict of
the call's arguments). The faults, each at every Inhibit: --refuse answers with an error,
--vanish ends the service without answering, --wrong-type answers with a string, and
--no-inhibitor with one that stands for none (the cookie 0; a portal handle longer than
64 KiB), holding nothing for any of these; --twice answers the one inhibitor it holds twice.
--delay answers that many seconds late. Ends on SIGTERM.
"""

import argparse
import json
import os

from gi.repository import Gio, GLib

from steepora_e2e.buses import Clients, interface, serve


def node(name, methods):
    """The introspection XML of the interface name: methods maps each method's name to the
    types of its arguments in and out."""
    def arguments(types, direction):
        return "".join(f'<arg type="{kind}" direction="{direction}"/>' for kind in types)

    body = "".join(f'<method name="{method}">{arguments(ins, "in")}{arguments(outs, "out")}'
                   "</method>" for method, (ins, outs) in methods.items())
    return f'<node><interface name="{name}">{body}</interface></node>'


SERVICES = {
    "portal": {
        "name": "org.freedesktop.portal.Desktop",
        "path": "/org/freedesktop/portal/desktop",
        "xml": node("org.freedesktop.portal.Inhibit",
                    {"Inhibit": (("s", "u", "a{sv}"), ("o",))}),  # window, flags, options
    },
    "power-management": {
        "name": "org.freedesktop.PowerManagement",
        "path": "/org/freedesktop/PowerManagement/Inhibit",
        "xml": node("org.freedesktop.PowerManagement.Inhibit",
                    {"Inhibit": (("s", "s"), ("u",)),  # application, reason; cookie
                     "UnInhibit": (("u",), ()), "HasInhibit": ((), ("b",))}),
    },
    "gnome-session": {
        "name": "org.gnome.SessionManager",
        "path": "/org/gnome/SessionManager",
        "xml": node("org.gnome.SessionManager",
                    {"Inhibit": (("s", "u", "s", "u"), ("u",)),  # app_id, toplevel, reason,
                     "Uninhibit": (("u",), ()),                  # flags; cookie
                     "IsInhibited": (("u",), ("b",))}),
    },
}

# A request handle past what the program takes for one (64 KiB), and still a valid path.
LONG_HANDLE = "/org/freedesktop/portal/desktop/request" + "/x" * (33 * 1024)

REQUEST_XML = """
<node>
  <interface name="org.freedesktop.portal.Request">
    <method name="Close"/>
    <signal name="Response">
      <arg name="response" type="u"/>
      <arg name="results" type="a{sv}"/>
    </signal>
  </interface>
</node>"""


class Service:
    def __init__(self, connection, kind, options, loop):
        self.connection = connection
        self.kind = kind
        self.options = options
        self.loop = loop
        self.asked = 0
        self.granted = 0
        self.held = {}  # key (request path or cookie) -> (sender, arguments, registration id)
        self._clients = Clients(connection, self._vanished)
        service = SERVICES[kind]
        connection.register_object(service["path"], interface(service["xml"]), self._call, None,
                                   None)
        self._request_interface = interface(REQUEST_XML)
        self.write()

    def write(self):
        state = {"asked": self.asked, "granted": self.granted,
                 "held": [arguments for _, arguments, _ in self.held.values()]}
        with open(self.options.state + ".new", "w") as file:
            json.dump(state, file)
        os.replace(self.options.state + ".new", self.options.state)

    def _call(self, connection, sender, path, interface, method, parameters, invocation):
        if method == "Inhibit":
            self.asked += 1
            self.write()
            if self.options.vanish:
                self.loop.quit()  # gone without an answer
                return
            if self.options.refuse:
                invocation.return_dbus_error("org.freedesktop.DBus.Error.Failed",
                                             "refused by the test")
                return
            if self.options.wrong_type:
                self._reply(invocation, GLib.Variant("(s)", ("no inhibitor",)))
                return
            if self.options.no_inhibitor:
                self._reply(invocation, GLib.Variant("(o)", (LONG_HANDLE,))
                            if self.kind == "portal" else GLib.Variant("(u)", (0,)))
                return
            arguments = parameters.unpack()
            if self.options.delay:
                GLib.timeout_add(int(self.options.delay * 1000), self._grant, sender, arguments,
                                 invocation)
            else:
                self._grant(sender, arguments, invocation)
        elif method in ("UnInhibit", "Uninhibit"):
            (cookie,) = parameters.unpack()
            if cookie not in self.held:
                invocation.return_dbus_error("org.freedesktop.DBus.Error.InvalidArgs",
                                             f"no inhibitor {cookie}")
                return
            self._drop(cookie)
            invocation.return_value(None)
        elif method == "HasInhibit":
            invocation.return_value(GLib.Variant("(b)", (bool(self.held),)))
        elif method == "IsInhibited":
            (flags,) = parameters.unpack()
            invocation.return_value(GLib.Variant("(b)", (any(
                record["flags"] & flags for _, record, _ in self.held.values()),)))

    def _reply(self, invocation, body):
        """Answers the call with body, whatever its introspection says it returns (GDBus's
        own return_value would send an error instead)."""
        reply = Gio.DBusMessage.new_method_reply(invocation.get_message())
        reply.set_body(body)
        self.connection.send_message(reply, Gio.DBusSendMessageFlags.NONE)

    def _grant(self, sender, arguments, invocation):
        self.granted += 1
        if self.kind == "portal":
            window, flags, options = arguments
            token = options.get("handle_token", f"t{self.granted}")
            key = (f"/org/freedesktop/portal/desktop/request/"
                   f"{sender[1:].replace('.', '_')}/{token}")
            registration = self.connection.register_object(
                key, self._request_interface, self._request_call(key, sender), None, None)
            record = {"window": window, "flags": flags, "reason": options.get("reason")}
            reply = GLib.Variant("(o)", (key,))
        elif self.kind == "gnome-session":
            app_id, toplevel, reason, flags = arguments
            key = self.granted
            registration = None
            record = {"app_id": app_id, "toplevel": toplevel, "reason": reason, "flags": flags}
            reply = GLib.Variant("(u)", (key,))
        else:
            application, reason = arguments
            key = self.granted
            registration = None
            record = {"application": application, "reason": reason}
            reply = GLib.Variant("(u)", (key,))
        self.held[key] = (sender, record, registration)
        self._clients.follow(sender)
        self.write()
        if self.options.twice:
            self._reply(invocation, reply)
        invocation.return_value(reply)
        return GLib.SOURCE_REMOVE

    def _request_call(self, key, owner):
        def call(connection, sender, path, interface, method, parameters, invocation):
            if sender != owner:
                invocation.return_dbus_error("org.freedesktop.DBus.Error.AccessDenied",
                                             "not the caller's request")
                return
            self._drop(key)
            invocation.return_value(None)
        return call

    def _drop(self, key):
        _, _, registration = self.held.pop(key)
        if registration is not None:
            self.connection.unregister_object(registration)
        self.write()

    def _vanished(self, sender):
        for key in [key for key, (owner, _, _) in self.held.items() if owner == sender]:
            self._drop(key)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("kind", choices=sorted(SERVICES))
    parser.add_argument("state")
    faults = parser.add_mutually_exclusive_group()
    for fault in ("--refuse", "--vanish", "--wrong-type", "--no-inhibitor", "--twice"):
        faults.add_argument(fault, action="store_true")
    parser.add_argument("--delay", type=float, default=0.0)
    options = parser.parse_args()
    serve(SERVICES[options.kind]["name"],
          lambda connection, loop: Service(connection, options.kind, options, loop),
          "fake_inhibit_service")


if __name__ == "__main__":
    main()

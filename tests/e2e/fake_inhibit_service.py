"""A stand-in on the session bus of a test desktop for a service that takes sleep inhibitors.

    /usr/bin/python3 fake_inhibit_service.py portal|power-management STATE_FILE
                     [--refuse] [--vanish] [--delay SECONDS]

portal: owns org.freedesktop.portal.Desktop and serves org.freedesktop.portal.Inhibit; an
inhibitor is a request object below /org/freedesktop/portal/desktop/request/, given back by
its org.freedesktop.portal.Request.Close. power-management: owns
org.freedesktop.PowerManagement and serves org.freedesktop.PowerManagement.Inhibit; an
inhibitor is a cookie, given back by UnInhibit. Like the real services, both drop a client's
inhibitors when its connection leaves the bus.

After every change it writes STATE_FILE (JSON, replaced whole): "asked" (Inhibit calls so
far), "granted" (inhibitors handed out so far) and "held" (those not given back, each a dict of
the call's arguments). --refuse answers Inhibit with an error, --vanish ends the service at the
first Inhibit without answering, --delay answers that many seconds late. Ends on SIGTERM.
"""

import argparse
import json
import os

from gi.repository import GLib

from steepora_e2e.buses import Clients, interface, serve

SERVICES = {
    "portal": {
        "name": "org.freedesktop.portal.Desktop",
        "path": "/org/freedesktop/portal/desktop",
        "xml": """
<node>
  <interface name="org.freedesktop.portal.Inhibit">
    <method name="Inhibit">
      <arg name="window" type="s" direction="in"/>
      <arg name="flags" type="u" direction="in"/>
      <arg name="options" type="a{sv}" direction="in"/>
      <arg name="handle" type="o" direction="out"/>
    </method>
  </interface>
</node>""",
    },
    "power-management": {
        "name": "org.freedesktop.PowerManagement",
        "path": "/org/freedesktop/PowerManagement/Inhibit",
        "xml": """
<node>
  <interface name="org.freedesktop.PowerManagement.Inhibit">
    <method name="Inhibit">
      <arg name="application" type="s" direction="in"/>
      <arg name="reason" type="s" direction="in"/>
      <arg name="cookie" type="u" direction="out"/>
    </method>
    <method name="UnInhibit">
      <arg name="cookie" type="u" direction="in"/>
    </method>
    <method name="HasInhibit">
      <arg name="has_inhibit" type="b" direction="out"/>
    </method>
  </interface>
</node>""",
    },
}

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
            arguments = parameters.unpack()
            if self.options.delay:
                GLib.timeout_add(int(self.options.delay * 1000), self._grant, sender, arguments,
                                 invocation)
            else:
                self._grant(sender, arguments, invocation)
        elif method == "UnInhibit":
            (cookie,) = parameters.unpack()
            if cookie not in self.held:
                invocation.return_dbus_error("org.freedesktop.DBus.Error.InvalidArgs",
                                             f"no inhibitor {cookie}")
                return
            self._drop(cookie)
            invocation.return_value(None)
        elif method == "HasInhibit":
            invocation.return_value(GLib.Variant("(b)", (bool(self.held),)))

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
        else:
            application, reason = arguments
            key = self.granted
            registration = None
            record = {"application": application, "reason": reason}
            reply = GLib.Variant("(u)", (key,))
        self.held[key] = (sender, record, registration)
        self._clients.follow(sender)
        self.write()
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
    parser.add_argument("--refuse", action="store_true")
    parser.add_argument("--vanish", action="store_true")
    parser.add_argument("--delay", type=float, default=0.0)
    options = parser.parse_args()
    serve(SERVICES[options.kind]["name"],
          lambda connection, loop: Service(connection, options.kind, options, loop),
          "fake_inhibit_service")


if __name__ == "__main__":
    main()

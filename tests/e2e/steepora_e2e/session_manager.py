"""A small X session manager of the test's own, speaking XSMP through libSM and libICE.

A program started with its env connects to it, as Qt's xcb platform connects to a desktop's
session manager. Each of its requests asks every registered program to save itself, waits for
the answers and then goes on as a session manager does:

    with SessionManager() as manager:
        program = steepora.start_in_tray(desktop, env=manager.env)
        manager.checkpoint()       # a save, then "the save is complete": the session goes on
        manager.cancel_logout()    # a save for the session's end, then "shutdown cancelled"
        manager.end_session()      # a save for the session's end, then Die: a logout

It serves its connections from a thread of the test process. It listens where libICE listens
(Unix sockets and TCP) but lets in only the programs of this machine's local transport.
"""

import ctypes
import os
import select
import threading
import types
from ctypes import CFUNCTYPE, POINTER, Structure, byref, c_char_p, c_int, c_ulong, c_void_p

from .processes import DesktopError
from .waiting import WAIT, timed_out

# X11/SM/SM.h, X11/ICE/ICElib.h
SM_SAVE_GLOBAL = 0
SM_INTERACT_STYLE_ANY = 2
ICE_CONNECT_REJECTED = 2
ICE_PROCESS_MESSAGES_IO_ERROR, ICE_PROCESS_MESSAGES_CONNECTION_CLOSED = 1, 2

_ERROR_HANDLER = CFUNCTYPE(None, c_void_p, c_int, c_int, c_ulong, c_int, c_int, c_void_p)
_IO_ERROR_HANDLER = CFUNCTYPE(None, c_void_p)
_HOST_BASED_AUTH = CFUNCTYPE(c_int, c_char_p)
_PING_REPLY = CFUNCTYPE(None, c_void_p, c_void_p)
# SmsCallbacks in its order; each callback gets the SmsConn and its manager data first.
_CALLBACK_TYPES = {
    "register_client": CFUNCTYPE(c_int, c_void_p, c_void_p, c_char_p),
    "interact_request": CFUNCTYPE(None, c_void_p, c_void_p, c_int),
    "interact_done": CFUNCTYPE(None, c_void_p, c_void_p, c_int),
    "save_yourself_request": CFUNCTYPE(None, c_void_p, c_void_p, *[c_int] * 5),
    "save_yourself_phase2_request": CFUNCTYPE(None, c_void_p, c_void_p),
    "save_yourself_done": CFUNCTYPE(None, c_void_p, c_void_p, c_int),
    "close_connection": CFUNCTYPE(None, c_void_p, c_void_p, c_int, POINTER(c_void_p)),
    "set_properties": CFUNCTYPE(None, c_void_p, c_void_p, c_int, POINTER(c_void_p)),
    "delete_properties": CFUNCTYPE(None, c_void_p, c_void_p, c_int, POINTER(c_void_p)),
    "get_properties": CFUNCTYPE(None, c_void_p, c_void_p),
}


class _Callback(Structure):
    _fields_ = [("callback", c_void_p), ("manager_data", c_void_p)]


class _SmsCallbacks(Structure):
    _fields_ = [(name, _Callback) for name in _CALLBACK_TYPES]


_NEW_CLIENT = CFUNCTYPE(c_int, c_void_p, c_void_p, POINTER(c_ulong), POINTER(_SmsCallbacks),
                        POINTER(c_char_p))
_SIGNATURES = {  # name: (result, arguments)
    "IceListenForConnections": (c_int, [POINTER(c_int), POINTER(POINTER(c_void_p)), c_int,
                                        c_char_p]),
    "IceComposeNetworkIdList": (c_void_p, [c_int, POINTER(c_void_p)]),
    "IceGetListenConnectionNumber": (c_int, [c_void_p]),
    "IceSetHostBasedAuthProc": (None, [c_void_p, _HOST_BASED_AUTH]),
    "IceFreeListenObjs": (None, [c_int, POINTER(c_void_p)]),
    "IceAcceptConnection": (c_void_p, [c_void_p, POINTER(c_int)]),
    "IceConnectionNumber": (c_int, [c_void_p]),
    "IceConnectionStatus": (c_int, [c_void_p]),
    "IceProcessMessages": (c_int, [c_void_p, c_void_p, c_void_p]),
    "IceSetShutdownNegotiation": (None, [c_void_p, c_int]),
    "IceCloseConnection": (c_int, [c_void_p]),
    "IcePing": (c_int, [c_void_p, _PING_REPLY, c_void_p]),
    "IceSetErrorHandler": (c_void_p, [c_void_p]),
    "IceSetIOErrorHandler": (c_void_p, [c_void_p]),
    "SmsInitialize": (c_int, [c_char_p, c_char_p, _NEW_CLIENT, c_void_p, _HOST_BASED_AUTH, c_int,
                              c_char_p]),
    "SmsSetErrorHandler": (c_void_p, [c_void_p]),
    "SmsGetIceConnection": (c_void_p, [c_void_p]),
    "SmsRegisterClientReply": (c_int, [c_void_p, c_char_p]),
    "SmsSaveYourself": (None, [c_void_p, c_int, c_int, c_int, c_int]),
    "SmsSaveYourselfPhase2": (None, [c_void_p]),
    "SmsInteract": (None, [c_void_p]),
    "SmsSaveComplete": (None, [c_void_p]),
    "SmsShutdownCancelled": (None, [c_void_p]),
    "SmsDie": (None, [c_void_p]),
    "SmsReturnProperties": (None, [c_void_p, c_int, c_void_p]),
    "SmsCleanUp": (None, [c_void_p]),
    "SmFreeProperty": (None, [c_void_p]),
    "SmFreeReasons": (None, [c_int, POINTER(c_void_p)]),
    "free": (None, [c_void_p]),
}


def _load():
    try:
        libraries = [ctypes.CDLL(name) for name in ("libICE.so.6", "libSM.so.6", "libc.so.6")]
    except OSError as error:
        raise DesktopError(f"the test's session manager needs libSM and libICE ({error}); install "
                           "the Debian packages libsm6 and libice6 (scripts/packages/test.txt)"
                           ) from None
    functions = {}
    for name, (result, arguments) in _SIGNATURES.items():
        function = next(getattr(lib, name) for lib in libraries if hasattr(lib, name))
        function.restype, function.argtypes = result, arguments
        functions[name] = function
    return types.SimpleNamespace(**functions)


@_HOST_BASED_AUTH
def _local_host_only(host):
    return bool(host) and host.startswith(b"local/")


class SessionManager:
    """Use it as a context manager; env holds SESSION_MANAGER for the programs to start."""

    def __init__(self):
        self.env = None
        self.errors = []  # what libICE and libSM reported
        self._lib = _load()
        self._clients = {}  # IceConn: SmsConn, once XSMP is set up on the connection
        self._registered = []  # the SmsConns of the registered programs
        self._saving = {}  # SmsConn: what it is told once it saved, while a save is on
        self._settled = set()  # the SmsConns that have read all they were told in this save
        self._gone = set()  # the SmsConns whose connection closed
        self._connections = {}  # file descriptor: IceConn
        self._commands = []  # run by the thread, which alone calls libICE and libSM
        self._lock = threading.Condition()
        self._wake = self._thread = None
        handlers = {
            "register_client": self._register,
            "interact_request": lambda sms, data, dialog: self._lib.SmsInteract(sms),
            "interact_done": lambda *args: None,
            "save_yourself_request": lambda *args: None,
            "save_yourself_phase2_request": lambda sms, data: self._lib.SmsSaveYourselfPhase2(sms),
            "save_yourself_done": self._saved,
            "close_connection": self._close_connection,
            "set_properties": self._freeing(self._lib.SmFreeProperty),
            "delete_properties": self._freeing(self._lib.free),
            "get_properties": lambda sms, data: self._lib.SmsReturnProperties(sms, 0, None),
        }
        self._callbacks = {name: kind(handlers[name]) for name, kind in _CALLBACK_TYPES.items()}
        self._new_client_callback = _NEW_CLIENT(self._new_client)
        self._error_handler = _ERROR_HANDLER(self._error)
        self._io_error_handler = _IO_ERROR_HANDLER(lambda ice: None)  # seen by IceProcessMessages
        self._ping_reply = _PING_REPLY(self._pinged)

    def __enter__(self):
        lib, error = self._lib, ctypes.create_string_buffer(256)
        # The default handlers end the whole process on a protocol or input/output error.
        self._saved_handlers = self._set_handlers(self._error_handler, self._io_error_handler,
                                                  self._error_handler)
        count, listening = c_int(), POINTER(c_void_p)()
        if not (lib.SmsInitialize(b"steepora-e2e", b"1.0", self._new_client_callback, None,
                                  _local_host_only, len(error), error)
                and lib.IceListenForConnections(byref(count), byref(listening), len(error),
                                                error)):
            self._set_handlers(*self._saved_handlers)
            raise DesktopError(f"the test's session manager did not start: {error.value!r}")
        ids = lib.IceComposeNetworkIdList(count, listening)
        self.env = {"SESSION_MANAGER": ctypes.string_at(ids).decode()}
        lib.free(ids)
        listen = {}
        for index in range(count.value):
            lib.IceSetHostBasedAuthProc(listening[index], _local_host_only)
            listen[lib.IceGetListenConnectionNumber(listening[index])] = listening[index]
        self._wake = os.pipe()
        self._thread = threading.Thread(target=self._serve, args=(listen, count, listening),
                                        name="session manager", daemon=True)
        self._thread.start()
        return self

    def __exit__(self, *exc):
        self._send(None)
        self._thread.join()
        self._set_handlers(*self._saved_handlers)
        for fd in self._wake:
            os.close(fd)
        return False

    def checkpoint(self):
        """A checkpoint: every registered program is asked to commit its data (a global save),
        the session not ending, free to ask the user; once it is done, it is told the save is
        complete. Returns once each program has read that."""
        self._save(False, self._lib.SmsSaveComplete)

    def cancel_logout(self):
        """A logout that another program calls off: every registered program is asked to save
        itself because the session ends, as end_session() asks; once it is done, it is told the
        shutdown is cancelled. Returns once each program has read that."""
        self._save(True, self._lib.SmsShutdownCancelled)

    def end_session(self):
        """A logout: every registered program is asked to commit its data (a global save), with
        the session ending (shutdown), free to ask the user (interact style any), not in haste;
        once it is done, it is told to die. Returns once Die is sent."""
        self._save(True, self._lib.SmsDie, settle=False)

    def _save(self, shutdown, then, settle=True):
        """Sends SaveYourself to every registered program and then(SmsConn) to each once it is
        done; waits until each has been told, and with settle until it has read that too (an ICE
        ping sent after it has come back). Fails when a program leaves the session meanwhile."""
        with self._lock:
            if not self._lock.wait_for(lambda: self._registered, timeout=WAIT):
                raise timed_out(WAIT, f"a program to register with the session manager at "
                                      f"{self.env}", f"no program; errors: {self.errors}")
            programs = list(self._registered)
            self._saving = {sms: (then, settle) for sms in programs}
            self._settled = set()
        self._send(lambda: [self._lib.SmsSaveYourself(sms, SM_SAVE_GLOBAL, shutdown,
                                                      SM_INTERACT_STYLE_ANY, False)
                            for sms in programs])
        with self._lock:
            if not self._lock.wait_for(lambda: (self._settled | self._gone).issuperset(programs),
                                       timeout=WAIT):
                raise timed_out(WAIT, "the programs to save themselves and read the answer",
                                f"{len(self._settled)} of {len(programs)}; errors: "
                                f"{self.errors}")
            gone = self._gone.intersection(programs) - self._settled
        if gone:
            raise AssertionError(f"{len(gone)} of {len(programs)} programs left the session "
                                 f"before reading all of the save")

    # -- the thread ---------------------------------------------------------------------------

    def _send(self, command):
        """Has the thread run command (None: stop)."""
        with self._lock:
            self._commands.append(command)
        os.write(self._wake[1], b".")

    def _serve(self, listen, count, listening):
        lib = self._lib
        while True:
            readable, _, _ = select.select([self._wake[0], *listen, *self._connections], [], [])
            if self._wake[0] in readable:
                os.read(self._wake[0], 64)
                with self._lock:
                    commands, self._commands = self._commands, []
                if None in commands:
                    break
                for command in commands:
                    command()
            for fd in readable:
                if fd in listen:
                    ice = lib.IceAcceptConnection(listen[fd], byref(c_int()))
                    if ice:
                        self._connections[lib.IceConnectionNumber(ice)] = ice
                elif fd in self._connections:
                    ice = self._connections[fd]
                    status = lib.IceProcessMessages(ice, None, None)
                    if status == ICE_PROCESS_MESSAGES_CONNECTION_CLOSED:
                        del self._connections[fd]  # closed on the program's request
                    elif (status == ICE_PROCESS_MESSAGES_IO_ERROR
                          or lib.IceConnectionStatus(ice) == ICE_CONNECT_REJECTED):
                        del self._connections[fd]
                        self._close(ice)
        for ice in list(self._connections.values()):
            self._close(ice)
        lib.IceFreeListenObjs(count, listening)

    def _close(self, ice):
        sms = self._clients.pop(ice, None)
        if sms is not None:
            with self._lock:
                if sms in self._registered:
                    self._registered.remove(sms)
                self._gone.add(sms)
                self._lock.notify_all()
            self._lib.SmsCleanUp(sms)
        self._lib.IceSetShutdownNegotiation(ice, False)
        self._lib.IceCloseConnection(ice)

    # -- libICE's and libSM's callbacks, on the thread ------------------------------------------

    def _new_client(self, sms, data, mask, callbacks, failure):
        for name, callback in self._callbacks.items():
            getattr(callbacks.contents, name).callback = ctypes.cast(callback, c_void_p).value
        mask[0] = (1 << len(self._callbacks)) - 1
        self._clients[self._lib.SmsGetIceConnection(sms)] = sms
        with self._lock:
            self._gone.discard(sms)  # libSM may hand out a closed connection's memory again
        return 1

    def _register(self, sms, data, previous_id):
        with self._lock:
            self._registered.append(sms)
            self._lock.notify_all()
            client_id = previous_id or f"1steepora-e2e-{len(self._registered)}".encode()
        return self._lib.SmsRegisterClientReply(sms, client_id)

    def _saved(self, sms, data, success):
        with self._lock:
            then, settle = self._saving.pop(sms, (None, False))
        if then is None:
            return
        then(sms)
        if settle:
            self._lib.IcePing(self._lib.SmsGetIceConnection(sms), self._ping_reply, None)
        else:
            self._settle(sms)

    def _pinged(self, ice, data):
        sms = self._clients.get(ice)
        if sms is not None:
            self._settle(sms)

    def _settle(self, sms):
        with self._lock:
            self._settled.add(sms)
            self._lock.notify_all()

    def _close_connection(self, sms, data, count, reasons):
        self._lib.SmFreeReasons(count, reasons)
        self._close(self._lib.SmsGetIceConnection(sms))

    def _freeing(self, free_item):
        """A callback that frees the array it is given, and its items, as libSM leaves it to."""
        def callback(sms, data, count, items):
            for index in range(count):
                free_item(items[index])
            self._lib.free(items)
        return callback

    def _error(self, conn, swap, opcode, sequence, error_class, severity, values):
        self.errors.append(f"opcode {opcode}, class {error_class}, severity {severity}")

    def _set_handlers(self, ice_error, ice_io_error, sms_error):
        """Sets libICE's and libSM's error handlers; returns the ones they replace."""
        return (self._lib.IceSetErrorHandler(ctypes.cast(ice_error, c_void_p)),
                self._lib.IceSetIOErrorHandler(ctypes.cast(ice_io_error, c_void_p)),
                self._lib.SmsSetErrorHandler(ctypes.cast(sms_error, c_void_p)))

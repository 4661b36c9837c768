"""A TCP peer on 127.0.0.1 that accepts connections and never sends a byte: a host or a
mail relay that has gone quiet. Shared by the end-to-end tests and the window benchmarks."""
import socket
import threading


class SilentPeer:
    """Listens on `port` (0: any free port) and holds every connection it accepts open."""

    def __init__(self, port=0):
        self.listener = socket.socket()
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind(("127.0.0.1", port))
        self.listener.listen(16)
        self.port = self.listener.getsockname()[1]
        self.held = []
        self.accepted = threading.Event()
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            try:
                connection, _ = self.listener.accept()
            except OSError:
                return
            self.held.append(connection)
            self.accepted.set()

    def close(self):
        # shutdown wakes the blocked accept, so the port is free again at once.
        try:
            self.listener.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.listener.close()
        for connection in self.held:
            connection.close()

"""A port for the program under test to bind, chosen by the system and held until then."""
import socket


class HeldPort:
    """A port the system chose, bound for UDP and for TCP on every address until release(), so
    that nothing else on the machine (another run of the tests, say) takes it meanwhile."""

    def __init__(self):
        refused = []
        self.sockets = []
        try:
            for _ in range(100):
                udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
                udp.bind(("0.0.0.0", 0))
                self.port = udp.getsockname()[1]
                try:
                    tcp = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
                    tcp.bind(("0.0.0.0", self.port))
                except OSError:  # taken for TCP: held aside while the system gives another
                    tcp.close()
                    refused.append(udp)
                    continue
                self.sockets = [udp, tcp]
                return
            raise RuntimeError("no port free for both TCP and UDP")
        finally:
            for s in refused:
                s.close()

    def release(self):
        """Right before the program under test binds it."""
        for s in self.sockets:
            s.close()
        self.sockets = []

    def hold(self):
        """Again for UDP, the side the program binds, once the program that had it has ended (the
        TCP side may have gone to another program's connection meanwhile)."""
        self.release()
        udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        udp.bind(("0.0.0.0", self.port))
        self.sockets = [udp]

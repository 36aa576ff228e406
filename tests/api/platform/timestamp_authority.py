"""A timestamp authority on the loopback interface, for as long as its standard input stays open.

Makes its key in the given directory and writes its port into the file "port" there. It also serves the files of the
folder "served" there, as a server of revocation lists does. A query to /silent is never answered; the file "waiting"
says that one has come. A query to /padded/N is stamped with N bytes more of response headers.
"""
import http.server
import os
import subprocess
import sys
import threading
import time
from pathlib import Path

os.chdir(sys.argv[1])
subprocess.run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -noenc -keyout key.pem -out cert.pem "
               "-subj /CN=test -addext extendedKeyUsage=critical,timeStamping".split(), check=True, capture_output=True)
Path("serial").write_text("01\n")
Path("tsa.cnf").write_text("[tsa]\ndefault_tsa=t\n[t]\nserial=serial\nsigner_cert=cert.pem\nsigner_key=key.pem\n"
                           "signer_digest=sha256\ndefault_policy=1.2.3.4\ndigests=sha256,sha384,sha512\n")
REDIRECTIONS = {"/moved": "/stamp", "/loop": "/loop", "/file": "file:///etc/passwd"}


# A reply that a client stopped reading can still be stamped while the next one is: openssl must not number both at
# once from the same serial file.
STAMPING = threading.Lock()


class Handler(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        body = self.rfile.read(int(self.headers["Content-Length"]))
        if self.path in REDIRECTIONS:
            self.send_response(307)
            self.send_header("Location", REDIRECTIONS[self.path])
            self.end_headers()
        elif self.path == "/silent":
            Path("waiting").touch()
            time.sleep(600)
        elif self.path.startswith(("/stamp", "/padded/")) and \
                self.headers["Content-Type"] == "application/timestamp-query":
            self.send_response(200)
            padding = int(self.path.removeprefix("/padded/")) if self.path.startswith("/padded/") else 0
            for line in range(0, padding, 100):
                self.send_header(f"X-Padding-{line}", "x" * min(100, padding - line))
            self.end_headers()
            with STAMPING:
                Path("request").write_bytes(body)
                stamped = subprocess.run("openssl ts -reply -config tsa.cnf -queryfile request".split(),
                                         capture_output=True).stdout
            self.wfile.write(stamped)
        else:
            self.send_error(404)

    def do_GET(self):
        served = Path("served", self.path.lstrip("/").removeprefix("served/"))
        if self.path in REDIRECTIONS:
            self.send_response(307)
            self.send_header("Location", REDIRECTIONS[self.path])
            self.end_headers()
        elif self.path.startswith("/served/") and served.is_file() and ".." not in served.parts:
            self.send_response(200)
            self.end_headers()
            self.wfile.write(served.read_bytes())
        else:
            self.send_error(404)

    def log_message(self, *_):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
threading.Thread(target=server.serve_forever, daemon=True).start()
Path("port.new").write_text(str(server.server_port))
Path("port.new").rename("port")
sys.stdin.read()

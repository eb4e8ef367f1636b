#!/usr/bin/env python3
"""A local mail exchanger and statistics collector for the tests.

Listens on 127.0.0.1 (ports chosen by the system) for SMTP and HTTP, writes
"smtp <port>" and "http <port>" into listener-ports.txt in its working folder
and records what arrives there:
  mail-<n>.txt  one per mail delivered: "MAIL FROM:<...>", one "RCPT TO:<...>"
                line per recipient, an empty line, then the message as sent
                (CR LF kept, dot-stuffing removed);
  hits.txt      one line per HTTP request: method, blank, path, then each
                header line after a tab.
How it answers is read at each connection from smtp-mode.txt ("ok", "550":
refuse the sender, "hangup": close during DATA, "close": close at once,
"garbage", "silent") and http-mode.txt ("204", "close", "garbage", "silent").
"""
import os
import socket
import sys
import threading

lock = threading.Lock()


def mode(name, default):
    try:
        with open(name) as f:
            return f.read().strip() or default
    except OSError:
        return default


def hold_silent(conn):
    try:
        while conn.recv(4096):
            pass
    except OSError:
        pass


def write_atomically(name, data):
    tmp = name + ".part"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, name)


class LineReader:
    def __init__(self, conn):
        self.conn = conn
        self.buffer = b""

    def line(self):
        while b"\r\n" not in self.buffer:
            chunk = self.conn.recv(65536)
            if not chunk:
                return None
            self.buffer += chunk
        line, self.buffer = self.buffer.split(b"\r\n", 1)
        return line


def serve_smtp(conn):
    how = mode("smtp-mode.txt", "ok")
    if how == "close":
        return
    if how == "silent":
        hold_silent(conn)
        return
    if how == "garbage":
        conn.sendall(b"\x00\xff garbage\r\n")
        hold_silent(conn)
        return
    reader = LineReader(conn)
    conn.sendall(b"220 localhost ESMTP test listener\r\n")
    sender = None
    recipients = []
    while True:
        line = reader.line()
        if line is None:
            return
        verb = line[:4].upper()
        if verb in (b"EHLO", b"HELO"):
            conn.sendall(b"250 localhost\r\n")
        elif verb == b"MAIL":
            if how == "550":
                conn.sendall(b"550 sender refused\r\n")
                continue
            sender = line.decode("latin-1")
            recipients = []
            conn.sendall(b"250 OK\r\n")
        elif verb == b"RCPT":
            recipients.append(line.decode("latin-1"))
            conn.sendall(b"250 OK\r\n")
        elif verb == b"DATA":
            conn.sendall(b"354 go ahead\r\n")
            if how == "hangup":
                reader.line()
                return
            body = []
            while True:
                data_line = reader.line()
                if data_line is None:
                    return
                if data_line == b".":
                    break
                if data_line.startswith(b".."):
                    data_line = data_line[1:]
                body.append(data_line + b"\r\n")
            head = (sender or "") + "\r\n" + "".join(r + "\r\n" for r in recipients) + "\r\n"
            with lock:
                # The first free number: a test may have removed earlier mails.
                number = 1
                while os.path.exists("mail-%d.txt" % number):
                    number += 1
                write_atomically("mail-%d.txt" % number, head.encode("latin-1") + b"".join(body))
            conn.sendall(b"250 OK queued\r\n")
        elif verb == b"QUIT":
            conn.sendall(b"221 bye\r\n")
            return
        elif verb == b"RSET":
            sender = None
            recipients = []
            conn.sendall(b"250 OK\r\n")
        else:
            conn.sendall(b"502 not implemented\r\n")


def serve_http(conn):
    how = mode("http-mode.txt", "204")
    if how == "close":
        return
    if how == "silent":
        hold_silent(conn)
        return
    reader = LineReader(conn)
    while True:
        request = reader.line()
        if request is None:
            return
        headers = []
        length = 0
        while True:
            header = reader.line()
            if header is None:
                return
            if header == b"":
                break
            headers.append(header.decode("latin-1"))
            if header.lower().startswith(b"content-length:"):
                try:
                    length = int(header.split(b":", 1)[1])
                except ValueError:
                    length = 0
        while len(reader.buffer) < length:
            chunk = conn.recv(65536)
            if not chunk:
                break
            reader.buffer += chunk
        reader.buffer = reader.buffer[length:]
        parts = request.decode("latin-1").split(" ")
        record = (parts[0] + " " + (parts[1] if len(parts) > 1 else "")) + "".join("\t" + h for h in headers)
        with lock:
            with open("hits.txt", "a") as f:
                f.write(record + "\n")
        if how == "garbage":
            conn.sendall(b"\x00\xffnot http at all\r\n\r\n")
            return
        conn.sendall(b"HTTP/1.1 204 No Content\r\nContent-Length: 0\r\n\r\n")
        if any(h.lower() == "connection: close" for h in headers):
            return


def accept_loop(server, handler):
    while True:
        conn, _ = server.accept()

        def run(c=conn):
            try:
                c.settimeout(60)
                handler(c)
            except OSError:
                pass
            finally:
                c.close()

        threading.Thread(target=run, daemon=True).start()


def listen():
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", 0))
    server.listen(64)
    return server


def main():
    smtp = listen()
    http = listen()
    threading.Thread(target=accept_loop, args=(smtp, serve_smtp), daemon=True).start()
    threading.Thread(target=accept_loop, args=(http, serve_http), daemon=True).start()
    write_atomically("listener-ports.txt",
                     ("smtp %d\nhttp %d\n" % (smtp.getsockname()[1], http.getsockname()[1])).encode())
    # Ends with the runner that started it, even when that one is killed.
    parent = os.getppid()
    while os.getppid() == parent:
        threading.Event().wait(1)

if __name__ == "__main__":
    main()

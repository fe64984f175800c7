#!/usr/bin/env python3
"""Writes the seed inputs of the clock targets (reply_frame, batch) and of the
text targets into fuzz/<target>/corpus/. Run again after changing a layout."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
EOD = b"\xFE\xED\xFA\xCE"  # end of a datagram, same reply group
EOG = b"\xDE\xAD\xBE\xEF"  # end of a datagram and of the reply group

RESP_OK, RESP_ERRO, RESP_NAO_AUTENTICADO = 2000, 2001, 2005
RESP_PREPARAR_DADOS, RESP_DADOS = 1500, 1501


def reply(code, payload=b"", session=7, reply_id=1):
    return struct.pack("<HHHH", code, 0, session, reply_id) + payload


def script(*groups):
    """Each group is one datagram or a list of datagrams sent for one request."""
    out = []
    for g in groups:
        dgs = g if isinstance(g, list) else [g]
        out.append(EOD.join(dgs))
    return EOG.join(out)


def write(target, name, data):
    d = os.path.join(HERE, target, "corpus")
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name), "wb") as f:
        f.write(data)


def packed(y, mo, d, h, mi, s):
    return ((((((y - 2000) * 12 + mo - 1) * 31 + d - 1) * 24 + h) * 60 + mi) * 60) + s


OK = reply(RESP_OK)
SERIAL = reply(RESP_OK, b"~SerialNumber=00071000000000001\0")

# reply_frame: selector byte, then the script.
write("reply_frame", "serial", bytes([2]) + script(OK, SERIAL, OK))
write("reply_frame", "serial_key", bytes([0x82]) + script(reply(RESP_NAO_AUTENTICADO), OK, SERIAL, OK))
write("reply_frame", "datetime", bytes([4]) + script(OK, reply(RESP_OK, struct.pack("<I", packed(2026, 2, 13, 8, 5, 0))), OK))
write("reply_frame", "status", bytes([5]) + script(OK, reply(RESP_OK, b"STATUS=ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789!@#$%&*()_+-=[]\0"), OK))
write("reply_frame", "counts", bytes([7]) + script(OK, reply(RESP_OK, struct.pack("<20I", *range(20))), OK))
employer = struct.pack("<H", 1) + b"EMPRESA".ljust(151, b"\0") + b"".ljust(13, b"\0") + b"11222333000181".ljust(15, b"\0") + b"\0" + b"RUA A".ljust(101, b"\0")
write("reply_frame", "employer", bytes([0]) + script(OK, reply(RESP_OK, employer), OK))
write("reply_frame", "set_datetime", bytes([10]) + script(OK, OK, OK))
write("reply_frame", "set_ip_silent", bytes([11]) + script(OK, OK))
write("reply_frame", "add_employee", bytes([15]) + script(OK, reply(RESP_ERRO), reply(RESP_OK, struct.pack("<I", 5), session=5), OK, OK))
write("reply_frame", "delete_employee", bytes([17]) + script(OK, reply(RESP_OK, struct.pack("<I", 5)), OK, OK))
template = bytes(range(64))
write("reply_frame", "templates", bytes([20]) + script(OK, SERIAL, reply(RESP_OK, struct.pack("<I", 5)),
                                                      reply(RESP_OK, template, session=len(template)), reply(RESP_ERRO), OK))
write("reply_frame", "refused", bytes([1]) + script(reply(RESP_ERRO)))

# batch: selector byte, NSR byte, then the script.
def punches(n, first_nsr=1):
    recs = b"".join(struct.pack("<II", packed(2026, 2, 13, 8, i % 60, 0), first_nsr + i) + b"123456789012\0" for i in range(n))
    return struct.pack("<I", n) + recs


def burst(stream):
    pkts = [reply(RESP_PREPARAR_DADOS)]
    pkts += [reply(RESP_DADOS, stream[i:i + 1024]) for i in range(0, len(stream), 1024)]
    return pkts + [OK]


def prepare(stream):
    return reply(RESP_OK, b"\0" + struct.pack("<I", len(stream)))


for n, name in ((3, "afd3_small"), (60, "afd3_burst")):
    s = punches(n)
    write("batch", name, bytes([6, 0]) + script(OK, SERIAL, prepare(s),
                                               burst(s) if len(s) > 1024 else reply(RESP_DADOS, s), OK))
s = punches(5)
write("batch", "afd3_zero_record", bytes([6, 0]) + script(OK, SERIAL, prepare(s), reply(RESP_DADOS, s[:4 + 21] + b"\0" * 21 + s[4 + 42:]), OK))
write("batch", "afd3_refused", bytes([6, 0]) + script(OK, SERIAL, reply(RESP_ERRO), OK))
write("batch", "afd3_unannounced", bytes([6, 0]) + script(OK, SERIAL, burst(punches(4)), OK))
clock = struct.pack("<I", 2) + b"".join(struct.pack("<III", i + 1, packed(2026, 1, 1, 0, 0, 0), packed(2026, 1, 1, 1, 0, 0)) for i in range(2))
write("batch", "afd4", bytes([1, 0]) + script(OK, SERIAL, prepare(clock), reply(RESP_DADOS, clock), OK))
emp = struct.pack("<I", 1) + struct.pack("<II", 1, packed(2026, 1, 1, 0, 0, 0)) + b"I" + b"123456789012\0" + b"MARIA".ljust(53, b"\0")
write("batch", "afd5", bytes([2, 0]) + script(OK, SERIAL, prepare(emp), reply(RESP_DADOS, emp), OK))
users = struct.pack("<I", 1) + struct.pack("<H", 1) + b"\0" * 90
write("batch", "users", bytes([3, 0]) + script(OK, SERIAL, prepare(users), reply(RESP_DADOS, users), OK))
tpl = struct.pack("<I", 1) + struct.pack("<HHBB", 6 + 8, 1, 0, 1) + bytes(range(8))
write("batch", "templates", bytes([4, 0]) + script(OK, SERIAL, prepare(tpl), reply(RESP_DADOS, tpl), OK))

# Text targets.
write("settings_file", "full", b"DEBUG=SIM\r\nCAMINHO_LOG=/tmp/logs\r\nTIMEOUT=3\r\n")
write("settings_file", "odd", b"TIMEOUT=0000255\nTIMEOUT=256\nCAMINHO_LOG=x\n\n" + b"A" * 600 + b"\n")
write("punch_line", "vx7100", b"000000049|3|03032021|0853|123456789012\r\n000000050|3|31022021|2460|1\n")
write("punch_line", "idclass1510", b"0000000013130320210853123456789012\n000000001\n")
write("punch_line", "idclass671", b"00000001332021-03-03T08:53:00-0300012345678901 A1B2\n")
for name, status, body in (("object", 0, b'{"id":7}'), ("array", 0, b'[1,2]'), ("result", 0, b'{"result":["ok"]}'),
                           ("nested", 0, b'{"result":[["x","y"]]}'), ("empty", 2, b""), ("text", 3, b"Not found"),
                           ("header", 0x80, b'{"session":"abc"}')):
    write("rest_answer", name, bytes([status]) + body)
write("connection_string", "sqloledb", b"Provider=SQLOLEDB.1;Password=s3cr3t;Persist Security Info=True;User ID=sa;Initial Catalog=PONTO;Data Source=srv\\SQL,1433")
write("connection_string", "sqlite", b"Provider=SQLite;Data Source='c:\\dados\\ponto.db'")
write("connection_string", "odbc", b"Driver={PostgreSQL Unicode};Server=127.0.0.1;Port=5432;Database=ponto;UID=u;PWD={a;b}}c}")
write("idclass_body", "p1510", b"\0" + b"123\n42\nJos\xc3\xa9 da Silva\n1234\n012345678901\n52998224725")
write("idclass_body", "p671", b"\1" + b"\n42\nMARIA\n\n12345678901\n52998224725")
write("http_head", "get", b"\x0fGET /api/status HTTP/1.1\r\nHost: 127.0.0.1:8787\r\nAuthorization: Bearer x\r\n\r\n")
write("http_head", "post", b"\xffPOST /api/collect?a=1 HTTP/1.0\r\nContent-Length: 12\r\nOrigin: http://x\r\n\n{}")
write("http_head", "odd", b"\x00GET / HTTP/1.1\r\nX: 1\r\n folded\r\nTransfer-Encoding: chunked\r\n\r\n")

"""Makes a test PKI in the given directory, as DER files, with its CRL addresses below the given base address.

root, intermediate and leaf form a sound chain. expired-intermediate ended in 2001, and expired-leaf hangs below it.
revoked-leaf is listed in intermediate.crl, which BASE/intermediate.crl serves; root.crl lists nothing. orphan has an
issuer that nobody holds. tsa stamps times below intermediate; rogue-tsa is a self-made authority; expired-tsa, below
intermediate too, ended 100 days ago. lapsed-leaf ended in 2003 below old-root, which was valid then and is now, as is
old-tsa below it; future-leaf begins in two years, soon-leaf in 100 days. Each *.key is the PKCS#8 key of the
certificate of the same name; every certificate and key is written as *.pem too.
"""
import datetime
import sys
from pathlib import Path

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec, rsa
from cryptography.x509.oid import ExtendedKeyUsageOID, NameOID

out, base = Path(sys.argv[1]), sys.argv[2]
now = datetime.datetime.now(datetime.timezone.utc)
year = datetime.timedelta(days=365)


def name(common):
    return x509.Name([x509.NameAttribute(NameOID.ORGANIZATION_NAME, "Test PKI"),
                      x509.NameAttribute(NameOID.COMMON_NAME, common)])


def make(label, issuer, issuer_key, ca, start, end, key=None, serial=None, crl=None, usage=None):
    key = key or rsa.generate_private_key(public_exponent=65537, key_size=2048)
    builder = (x509.CertificateBuilder().subject_name(name(label)).issuer_name(issuer or name(label))
               .public_key(key.public_key()).serial_number(serial or x509.random_serial_number())
               .not_valid_before(start).not_valid_after(end)
               .add_extension(x509.BasicConstraints(ca=ca, path_length=0 if ca and issuer else None), True)
               .add_extension(x509.KeyUsage(digital_signature=not ca, content_commitment=not ca,
                                            key_encipherment=False, data_encipherment=False, key_agreement=False,
                                            key_cert_sign=ca, crl_sign=ca, encipher_only=False,
                                            decipher_only=False), True))
    if crl:
        builder = builder.add_extension(x509.CRLDistributionPoints([x509.DistributionPoint(
            [x509.UniformResourceIdentifier(f"{base}/{crl}")], None, None, None)]), False)
    if usage:
        # An authority's time-stamping usage must be critical, and its only one.
        critical = usage == [ExtendedKeyUsageOID.TIME_STAMPING]
        builder = builder.add_extension(x509.ExtendedKeyUsage(usage), critical)
    certificate = builder.sign(issuer_key or key, hashes.SHA256())
    (out / f"{label}.der").write_bytes(certificate.public_bytes(serialization.Encoding.DER))
    (out / f"{label}.key").write_bytes(key.private_bytes(serialization.Encoding.DER,
                                                         serialization.PrivateFormat.PKCS8,
                                                         serialization.NoEncryption()))
    (out / f"{label}.pem").write_bytes(certificate.public_bytes(serialization.Encoding.PEM) +
                                       key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                                                         serialization.NoEncryption()))
    return certificate, key


root, root_key = make("root", None, None, True, now - year, now + 10 * year)
inter, inter_key = make("intermediate", root.subject, root_key, True, now - year, now + 5 * year, crl="root.crl")
old = datetime.datetime(1999, 1, 1, tzinfo=datetime.timezone.utc)
expired, expired_key = make("expired-intermediate", root.subject, root_key, True, old, old + 2 * year)
make("leaf", inter.subject, inter_key, False, now - year, now + year, crl="intermediate.crl",
     usage=[ExtendedKeyUsageOID.EMAIL_PROTECTION, x509.ObjectIdentifier("1.3.6.1.4.1.55555.1")])
make("expired-leaf", expired.subject, expired_key, False, old, now + year)
revoked, _ = make("revoked-leaf", inter.subject, inter_key, False, now - year, now + year, crl="intermediate.crl",
                  key=ec.generate_private_key(ec.SECP256R1()))
make("orphan", name("nobody"), ec.generate_private_key(ec.SECP256R1()), False, now - year, now + year)
make("tsa", inter.subject, inter_key, False, now - year, now + year, usage=[ExtendedKeyUsageOID.TIME_STAMPING])
make("rogue-tsa", None, None, False, now - year, now + year, usage=[ExtendedKeyUsageOID.TIME_STAMPING])
day = datetime.timedelta(days=1)
make("expired-tsa", inter.subject, inter_key, False, now - 2 * year, now - 100 * day,
     usage=[ExtendedKeyUsageOID.TIME_STAMPING])
old_root, old_root_key = make("old-root", None, None, True, old, now + 10 * year)
make("lapsed-leaf", old_root.subject, old_root_key, False, old, old + 4 * year)
make("old-tsa", old_root.subject, old_root_key, False, old, now + 10 * year, usage=[ExtendedKeyUsageOID.TIME_STAMPING])
make("future-leaf", inter.subject, inter_key, False, now + 2 * year, now + 4 * year)
make("soon-leaf", inter.subject, inter_key, False, now + 100 * day, now + 2 * year)

crl = (x509.CertificateRevocationListBuilder().issuer_name(inter.subject).last_update(now - year / 12)
       .next_update(now + year).add_revoked_certificate(
           x509.RevokedCertificateBuilder().serial_number(revoked.serial_number).revocation_date(now - year / 24)
           .build()).sign(inter_key, hashes.SHA256()))
(out / "intermediate.crl").write_bytes(crl.public_bytes(serialization.Encoding.DER))
crl = x509.CertificateRevocationListBuilder().issuer_name(root.subject).last_update(now - year / 12)
(out / "root.crl").write_bytes(crl.next_update(now + year).sign(root_key, hashes.SHA256())
                               .public_bytes(serialization.Encoding.DER))

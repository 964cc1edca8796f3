/*
 * Loads a PKCS#12 signing key and signs a PDF by appending an incremental update, so the original
 * bytes stay unchanged at the front of the result. TSigningKey::load reads the file, checks the
 * passphrase, key and validity period, and keeps the key, certificate and chain in TKeys. signPdf
 * uses TPdfReader to find the newest cross-reference section, its trailer, the catalog and the
 * first page. It appends a signature object, a widget, new versions of the page and catalog, and a
 * new section. It then fills in the byte range and a detached CMS signature over every byte except
 * the reserved hexadecimal string. Failures are raised as TSigningError with a translated message.
 */
#include "history/pdf_signature.h"

#include "i18n/translator.h"

#include <QFile>
#include <QRegularExpression>
#include <functional>
#include <map>
#include <optional>

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>
#include <openssl/x509.h>

namespace {

// Room for the signature in the document: the CMS structure with the certificate, a chain of a
// few certificates and the signed attributes fits many times over.
constexpr qsizetype signatureRoom = 16384;

template <class T, void (*Free)(T*)> struct TFree {
    void operator()(T* p) const { Free(p); }
};
using TBio = std::unique_ptr<BIO, TFree<BIO, BIO_free_all>>;
using TPkcs12 = std::unique_ptr<PKCS12, TFree<PKCS12, PKCS12_free>>;
using TCms = std::unique_ptr<CMS_ContentInfo, TFree<CMS_ContentInfo, CMS_ContentInfo_free>>;

void freeCertificates(STACK_OF(X509) * certificates) {
    sk_X509_pop_free(certificates, X509_free);
}

// What OpenSSL said last, for the message; its queue is emptied.
QString opensslReason() {
    QString reason;
    // ERR_get_error gives 0 once the queue is empty; the errors are joined with semicolons, oldest
    // first.
    while (const unsigned long code = ERR_get_error()) {
        char text[256] = {};
        ERR_error_string_n(code, text, sizeof text);
        if (!reason.isEmpty())
            reason += QStringLiteral("; ");
        reason += QString::fromLatin1(text);
    }
    return reason.isEmpty() ? QStringLiteral("unknown reason") : reason;
}

QString asn1TimeText(const ASN1_TIME* time) {
    tm t{};
    if (ASN1_TIME_to_tm(time, &t) != 1)
        return QStringLiteral("?");
    return QDateTime(QDate(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday),
                     QTime(t.tm_hour, t.tm_min, t.tm_sec), Qt::UTC)
        .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss 'UTC'"));
}

// The PKCS#12 file's key, certificate and chain, read with the passphrase; the legacy
// algorithms of older files (RC2, 3DES) are tried when the default ones do not read it.
bool parsePkcs12(PKCS12* p12, const char* pass, EVP_PKEY** key, X509** cert,
                 STACK_OF(X509) * *chain) {
    if (PKCS12_parse(p12, pass, key, cert, chain) == 1)
        return true;
    // Gives up when the legacy provider was already available, since the first parse then had it,
    // or when it cannot be loaded. The 1 keeps the default provider available beside it.
    if (OSSL_PROVIDER_available(nullptr, "legacy") == 1 ||
        OSSL_PROVIDER_try_load(nullptr, "legacy", 1) == nullptr)
        return false;
    ERR_clear_error();
    return PKCS12_parse(p12, pass, key, cert, chain) == 1;
}

} // namespace

// Owns the three OpenSSL objects. Their free functions accept null, so a TKeys left partly filled
// by a failed parse is released without checks.
struct TSigningKey::TKeys {
    EVP_PKEY* key = nullptr;
    X509* certificate = nullptr;
    STACK_OF(X509) * chain = nullptr;
    ~TKeys() {
        EVP_PKEY_free(key);
        X509_free(certificate);
        freeCertificates(chain);
    }
};

TSigningKey::TSigningKey(std::unique_ptr<TKeys> keys) : held(std::move(keys)) {}
TSigningKey::~TSigningKey() = default;
TSigningKey::TSigningKey(TSigningKey&&) noexcept = default;
TSigningKey& TSigningKey::operator=(TSigningKey&&) noexcept = default;

TSigningKey TSigningKey::load(const QString& path, const QByteArray& passphrase,
                              const TTranslator& translator, const QDateTime& now) {
    const TFallbackTexts t(translator);
    // Every failure to read or use the file shares one message, naming the file and the particular
    // reason.
    const auto unreadable = [&](const QString& reason) {
        return TSigningError(t("MSG_SIGN_UNREADABLE", "The signing certificate %1 cannot be used: "
                                                      "%2\nNothing was written.")
                                 .arg(path, reason));
    };
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw unreadable(file.errorString());
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw unreadable(file.errorString());
    const unsigned char* der = reinterpret_cast<const unsigned char*>(bytes.constData());
    const TPkcs12 p12(d2i_PKCS12(nullptr, &der, static_cast<long>(bytes.size())));
    if (!p12) {
        ERR_clear_error();
        throw unreadable(t("MSG_SIGN_NOT_PKCS12", "it is not a PKCS#12 file (.p12, .pfx)"));
    }
    // An empty passphrase is tried both ways the tools write it.
    const char* pass = passphrase.constData();
    // With a MAC present, the passphrase is checked first, so a wrong one gets its own message
    // instead of a parse failure. A file without a MAC goes straight to parsing.
    if (PKCS12_mac_present(p12.get()) == 1 &&
        PKCS12_verify_mac(p12.get(), pass, static_cast<int>(passphrase.size())) != 1) {
        // An empty passphrase that fails as a zero-length string is tried as no password at all;
        // when that matches, pass becomes null for the parse as well. A non-empty passphrase gets
        // no second try.
        if (!passphrase.isEmpty() || PKCS12_verify_mac(p12.get(), nullptr, 0) != 1) {
            ERR_clear_error();
            throw TSigningError(t("MSG_SIGN_PASSPHRASE",
                                  "The passphrase of the signing certificate %1 is wrong.\n"
                                  "Nothing was written.")
                                    .arg(path));
        }
        pass = nullptr;
    }
    auto keys = std::make_unique<TKeys>();
    if (!parsePkcs12(p12.get(), pass, &keys->key, &keys->certificate, &keys->chain))
        throw unreadable(opensslReason());
    // A file may parse while holding only certificates, so both the key and the certificate are
    // required.
    if (!keys->key || !keys->certificate)
        throw unreadable(t("MSG_SIGN_NO_KEY", "it does not hold a private key with its "
                                              "certificate"));
    // The key must match the certificate's public key; a mismatch gets the same message as a
    // missing key.
    if (X509_check_private_key(keys->certificate, keys->key) != 1) {
        ERR_clear_error();
        throw unreadable(t("MSG_SIGN_NO_KEY", "it does not hold a private key with its "
                                              "certificate"));
    }
    // Validity is judged at the moment the caller gives, not at the system clock.
    time_t at = static_cast<time_t>(now.toSecsSinceEpoch());
    if (X509_cmp_time(X509_get0_notAfter(keys->certificate), &at) < 0)
        throw TSigningError(t("MSG_SIGN_EXPIRED", "The signing certificate %1 expired on %2.\n"
                                                  "Nothing was written.")
                                .arg(path, asn1TimeText(X509_get0_notAfter(keys->certificate))));
    if (X509_cmp_time(X509_get0_notBefore(keys->certificate), &at) > 0)
        throw TSigningError(t("MSG_SIGN_NOT_YET_VALID",
                              "The signing certificate %1 is valid only from %2.\n"
                              "Nothing was written.")
                                .arg(path, asn1TimeText(X509_get0_notBefore(keys->certificate))));
    return TSigningKey(std::move(keys));
}

QString TSigningKey::subject() const {
    const TBio out(BIO_new(BIO_s_mem()));
    // ESC_MSB is taken out of the one-line flags, so UTF-8 bytes in the name are printed as they
    // are instead of escaped, which fromUtf8 below expects. A failure gives an empty subject.
    if (!out || X509_NAME_print_ex(out.get(), X509_get_subject_name(held->certificate), 0,
                                   XN_FLAG_ONELINE & ~ASN1_STRFLGS_ESC_MSB) < 0)
        return {};
    char* data = nullptr;
    const long size = BIO_get_mem_data(out.get(), &data);
    return QString::fromUtf8(data, size);
}

namespace {

// The little of the PDF syntax an incremental update needs: the cross-reference table, the
// trailer and the dictionaries of the catalog and the first page.
class TPdfReader {
public:
    // Holds a reference to pdf, so the bytes must outlive the reader. unsupported makes the error
    // thrown for every structure the reader cannot follow.
    TPdfReader(const QByteArray& pdf_, const std::function<TSigningError()>& unsupported_)
        : pdf(pdf_), unsupported(unsupported_) {
        // The last startxref points at the newest cross-reference section; the 9 skips the keyword
        // itself.
        const qsizetype at = pdf.lastIndexOf("startxref");
        if (at < 0)
            throw unsupported();
        qsizetype pos = at + 9;
        const std::optional<qint64> xref = number(pos);
        if (!xref)
            throw unsupported();
        lastXref = *xref;
        readSection(*xref, true);
    }

    qint64 lastXref = 0;
    // The newest trailer's /Size, the first object number not yet used.
    qint64 size = 0;
    QByteArray root; // "33 0 R"
    QByteArray info;

    // The dictionary of object n, from "<<" to ">>".
    QByteArray dictionary(qint64 n) const {
        const auto found = offsets.find(n);
        if (found == offsets.end())
            throw unsupported();
        qsizetype pos = found->second;
        const QByteArray head = QByteArray::number(n) + " 0 obj";
        if (pdf.mid(pos, head.size()) != head)
            throw unsupported();
        pos = pdf.indexOf("<<", pos + head.size());
        if (pos < 0)
            throw unsupported();
        return pdf.mid(pos, dictionaryEnd(pos) - pos);
    }

    // The object a reference in the dictionary names: "/Pages 1 0 R" gives 1.
    std::optional<qint64> reference(const QByteArray& dict, const char* key) const {
        static const QRegularExpression ref(QStringLiteral("^\\s*(\\d+)\\s+0\\s+R"));
        const qsizetype at = keyAt(dict, key);
        if (at < 0)
            return std::nullopt;
        const QRegularExpressionMatch m = ref.match(QString::fromLatin1(dict.mid(at)));
        if (!m.hasMatch())
            return std::nullopt;
        return m.captured(1).toLongLong();
    }

    // Where the value of the key starts in the dictionary's own level; -1 when it has none.
    static qsizetype keyAt(const QByteArray& dict, const char* key) {
        const QByteArray name = QByteArray("/") + key;
        for (qsizetype from = 0;;) {
            const qsizetype at = dict.indexOf(name, from);
            if (at < 0)
                return -1;
            const qsizetype after = at + name.size();
            // Past the end of the dictionary a space stands in, so a name at the very end still
            // counts as whole.
            const char next = after < dict.size() ? dict[after] : ' ';
            // "/Type" is not "/TypeX"; a name ends at white space or a delimiter.
            if (QByteArrayView(" \t\r\n\f/[<(").contains(next))
                return after;
            from = after;
        }
    }

private:
    std::optional<qint64> number(qsizetype& pos) const { return number(pos, pdf); }

    // One cross-reference section and its trailer, then the sections before it; the entries
    // of a later section stand.
    void readSection(qint64 at, bool last) {
        // The offset must point at "xref" inside the file. More than 64 sections in the /Prev
        // chain are refused, which also ends a chain that loops back.
        if (at < 0 || at >= pdf.size() || pdf.mid(at, 4) != "xref" || ++sections > 64)
            throw unsupported();
        qsizetype pos = at + 4;
        for (;;) {
            // Each subsection starts "first count"; when no number follows, the trailer keyword is
            // next.
            qsizetype peek = pos;
            const std::optional<qint64> first = number(peek);
            if (!first)
                break;
            const std::optional<qint64> count = number(peek);
            if (!count || *count < 0 || *count > 10000000)
                throw unsupported();
            pos = peek;
            for (qint64 i = 0; i < *count; ++i) {
                const std::optional<qint64> offset = number(pos);
                const std::optional<qint64> generation = number(pos);
                while (pos < pdf.size() && pdf[pos] == ' ')
                    ++pos;
                if (!offset || !generation || pos >= pdf.size())
                    throw unsupported();
                // Only in-use entries ("n") are kept and free ones ("f") are skipped; the next
                // number read passes over the line end.
                if (pdf[pos] == 'n')
                    offsets.emplace(*first + i, *offset); // a later section's entry is kept
                ++pos;
            }
        }
        while (pos < pdf.size() && QByteArrayView(" \t\r\n\f").contains(pdf[pos]))
            ++pos;
        if (pdf.mid(pos, 7) != "trailer")
            throw unsupported();
        pos = pdf.indexOf("<<", pos);
        if (pos < 0)
            throw unsupported();
        const QByteArray trailer = pdf.mid(pos, dictionaryEnd(pos) - pos);
        if (last) {
            qsizetype s = keyAt(trailer, "Size");
            const std::optional<qint64> n = s < 0 ? std::nullopt : number(s, trailer);
            if (!n)
                throw unsupported();
            size = *n;
            root = referenceText(trailer, "Root");
            info = referenceText(trailer, "Info");
            if (root.isEmpty())
                throw unsupported();
        }
        qsizetype p = keyAt(trailer, "Prev");
        if (p >= 0) {
            const std::optional<qint64> prev = number(p, trailer);
            if (!prev)
                throw unsupported();
            readSection(*prev, false);
        }
    }

    // Skips white space, then reads up to 12 digits and leaves pos after them. No digits, or more
    // than 12, give nullopt, which keeps toLongLong from overflowing.
    static std::optional<qint64> number(qsizetype& pos, const QByteArray& text) {
        while (pos < text.size() && QByteArrayView(" \t\r\n\f").contains(text[pos]))
            ++pos;
        const qsizetype start = pos;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9')
            ++pos;
        if (pos == start || pos - start > 12)
            return std::nullopt;
        return text.mid(start, pos - start).toLongLong();
    }

    QByteArray referenceText(const QByteArray& dict, const char* key) const {
        const std::optional<qint64> n = reference(dict, key);
        return n ? QByteArray::number(*n) + " 0 R" : QByteArray();
    }

    // Just past the ">>" that closes the dictionary opened at pos; strings, hexadecimal
    // strings and comments are passed over whole.
    qsizetype dictionaryEnd(qsizetype pos) const {
        // For "<< /A << /B 1 >> >>" depth runs 1, 2, 1, 0, and the position after the last ">>" is
        // returned.
        int depth = 0;
        while (pos < pdf.size()) {
            const char c = pdf[pos];
            if (c == '%') {
                while (pos < pdf.size() && pdf[pos] != '\n' && pdf[pos] != '\r')
                    ++pos;
            } else if (c == '(') {
                // The loop starts on the "(" itself, so nesting is 1 from the first step; a
                // backslash makes the next byte count as plain.
                int nesting = 0;
                for (; pos < pdf.size(); ++pos) {
                    if (pdf[pos] == '\\')
                        ++pos;
                    else if (pdf[pos] == '(')
                        ++nesting;
                    else if (pdf[pos] == ')' && --nesting == 0)
                        break;
                }
                ++pos;
            } else if (c == '<' && pos + 1 < pdf.size() && pdf[pos + 1] == '<') {
                ++depth;
                pos += 2;
            } else if (c == '>' && pos + 1 < pdf.size() && pdf[pos + 1] == '>') {
                pos += 2;
                if (--depth == 0)
                    return pos;
            } else if (c == '<') {
                const qsizetype end = pdf.indexOf('>', pos);
                if (end < 0)
                    break;
                pos = end + 1;
            } else {
                ++pos;
            }
        }
        throw unsupported();
    }

    const QByteArray& pdf;
    std::function<TSigningError()> unsupported;
    std::map<qint64, qint64> offsets;
    int sections = 0;
};

// The dictionary with entries added before its closing ">>".
QByteArray withEntries(const QByteArray& dict, const QByteArray& entries) {
    // dict must end with ">>", as dictionary() returns it; the entries go on their own line before
    // a new ">>".
    return dict.left(dict.size() - 2) + "\n   " + entries + "\n>>";
}

QByteArray pdfDate(const QDateTime& time) {
    // The PDF date form D:YYYYMMDDHHmmSS+00'00' in UTC; each doubled quote inside a quoted part of
    // the Qt format gives one literal apostrophe.
    return time.toUTC().toString(QStringLiteral("'D:'yyyyMMddHHmmss'+00''00'''")).toLatin1();
}

} // namespace

QByteArray signPdf(const QByteArray& pdf, const TSigningKey& key, const QDateTime& time,
                   const TTranslator& translator) {
    const TFallbackTexts t(translator);
    const auto failure = [&](const QString& reason) {
        return TSigningError(
            t("MSG_SIGN_FAILED", "The certificate could not be signed: %1\nNothing was written.")
                .arg(reason));
    };
    const auto unsupported = [&] {
        return failure(QStringLiteral("the PDF document has a form this program does not sign"));
    };
    const TPdfReader reader(pdf, unsupported);

    // The catalog gets the form with the signature field, the first page the field's widget.
    const qint64 catalogNumber = reader.root.split(' ').first().toLongLong();
    const QByteArray catalog = reader.dictionary(catalogNumber);
    // A catalog with a form is refused, because the appended catalog adds its own /AcroForm rather
    // than merging with one.
    if (TPdfReader::keyAt(catalog, "AcroForm") >= 0)
        throw unsupported();
    std::optional<qint64> pageNumber = reader.reference(catalog, "Pages");
    // Follows the first kid of each Pages node downward, at most 32 levels, until it reaches a
    // node that is not a Pages node: the first page.
    for (int depth = 0; pageNumber && depth < 32; ++depth) {
        const QByteArray node = reader.dictionary(*pageNumber);
        static const QRegularExpression pages(QStringLiteral("/Type\\s*/Pages\\b"));
        if (!pages.match(QString::fromLatin1(node)).hasMatch())
            break;
        const qsizetype kids = TPdfReader::keyAt(node, "Kids");
        static const QRegularExpression firstKid(QStringLiteral("^\\s*\\[\\s*(\\d+)\\s+0\\s+R"));
        const QRegularExpressionMatch m = kids < 0
                                              ? QRegularExpressionMatch()
                                              : firstKid.match(QString::fromLatin1(node.mid(kids)));
        pageNumber =
            m.hasMatch() ? std::optional<qint64>(m.captured(1).toLongLong()) : std::nullopt;
    }
    if (!pageNumber)
        throw unsupported();
    const QByteArray page = reader.dictionary(*pageNumber);
    // Existing annotations are refused for the same reason: the rewritten page gets a new /Annots
    // that holds only the field.
    if (TPdfReader::keyAt(page, "Annots") >= 0)
        throw unsupported();

    // The new objects take the first free numbers. With /Size 12 the signature is 12 and the field
    // 13, and the new /Size is 14.
    const qint64 signature = reader.size;
    const qint64 field = reader.size + 1;
    const QByteArray fieldRef = QByteArray::number(field) + " 0 R";
    // As long as any real byte range: three ten-digit numbers. The real range is padded with
    // spaces to this length, so no offset after it moves.
    const QByteArray byteRangeRoom = "[0 0000000000 0000000000 0000000000]";

    QByteArray out = pdf;
    if (!out.endsWith('\n'))
        out += '\n';
    std::map<qint64, qint64> written;
    written[signature] = out.size();
    out += QByteArray::number(signature) +
           " 0 obj\n<< /Type /Sig /Filter /Adobe.PPKLite "
           "/SubFilter /ETSI.CAdES.detached\n   /M (" +
           pdfDate(time) + ")\n   /ByteRange ";
    const qsizetype byteRangeAt = out.size();
    out += byteRangeRoom + "\n   /Contents ";
    const qsizetype contentsAt = out.size();
    // Room for the signature as hexadecimal digits, two per byte, all zeros; contentsAt is the "<"
    // and contentsEnd is just past the ">".
    out += '<' + QByteArray(signatureRoom * 2, '0') + '>';
    const qsizetype contentsEnd = out.size();
    out += "\n>>\nendobj\n";
    written[field] = out.size();
    out += QByteArray::number(field) +
           " 0 obj\n<< /Type /Annot /Subtype /Widget /FT /Sig /T (Signature1) /F 132\n"
           "   /Rect [0 0 0 0] /V " +
           QByteArray::number(signature) + " 0 R /P " + QByteArray::number(*pageNumber) +
           " 0 R\n>>\nendobj\n";
    // The page and the catalog are written again under their own numbers. The new section points
    // at these copies, which readers then take over the originals.
    written[*pageNumber] = out.size();
    out += QByteArray::number(*pageNumber) + " 0 obj\n" +
           withEntries(page, "/Annots [" + fieldRef + "]") + "\nendobj\n";
    written[catalogNumber] = out.size();
    out += QByteArray::number(catalogNumber) + " 0 obj\n" +
           withEntries(catalog, "/AcroForm << /Fields [" + fieldRef + "] /SigFlags 3 >>") +
           "\nendobj\n";
    const qsizetype xref = out.size();
    out += "xref\n";
    // One subsection per object, since the numbers need not be consecutive. Each entry is 20
    // bytes: a ten-digit offset, generation 00000, "n", then a space and a newline.
    for (const auto& [number, offset] : written)
        out += QByteArray::number(number) + " 1\n" +
               QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    out += "trailer\n<< /Size " + QByteArray::number(field + 1) + "\n   /Root " + reader.root;
    if (!reader.info.isEmpty())
        out += "\n   /Info " + reader.info;
    // /Prev chains the new section to the previous one, so every unchanged object is still found
    // there.
    out += "\n   /Prev " + QByteArray::number(reader.lastXref) + "\n>>\nstartxref\n" +
           QByteArray::number(xref) + "\n%%EOF\n";

    // The signed bytes: the whole file but the signature's hexadecimal string.
    const QByteArray byteRange = "[0 " + QByteArray::number(contentsAt) + ' ' +
                                 QByteArray::number(contentsEnd) + ' ' +
                                 QByteArray::number(out.size() - contentsEnd) + ']';
    // The range is part of the signed bytes, so it must be in place before they are taken, and the
    // padding keeps the length. With the "<" at 5000, the string ends at 5000 + 2 + 32768 = 37770.
    // That gives [0 5000 37770 n], where n is the count of bytes from there to the end of the
    // file.
    out.replace(byteRangeAt, byteRangeRoom.size(),
                byteRange.leftJustified(byteRangeRoom.size(), ' '));
    const QByteArray signedBytes = out.left(contentsAt) + out.mid(contentsEnd);

    const TSigningKey::TKeys& keys = key.keys();
    const TBio data(BIO_new_mem_buf(signedBytes.constData(), static_cast<int>(signedBytes.size())));
    const unsigned flags = CMS_DETACHED | CMS_BINARY | CMS_NOSMIMECAP;
    // CMS_PARTIAL makes an empty signed structure that carries the chain's certificates, so the
    // signer can be added with its own flags before CMS_final hashes data. CMS_DETACHED keeps the
    // PDF bytes out of the structure.
    const TCms cms(CMS_sign(nullptr, nullptr, keys.chain, nullptr, flags | CMS_PARTIAL));
    // CAdES: the signing certificate is named in a signed attribute (signing-certificate-v2).
    if (!data || !cms ||
        !CMS_add1_signer(cms.get(), keys.certificate, keys.key, EVP_sha256(), flags | CMS_CADES) ||
        CMS_final(cms.get(), data.get(), nullptr, flags) != 1)
        throw failure(opensslReason());
    unsigned char* der = nullptr;
    const int length = i2d_CMS_ContentInfo(cms.get(), &der);
    if (length <= 0)
        throw failure(opensslReason());
    const QByteArray hex = QByteArray(reinterpret_cast<const char*>(der), length).toHex().toUpper();
    OPENSSL_free(der);
    if (hex.size() > signatureRoom * 2)
        throw failure(QStringLiteral("the signature is larger than the room kept for it"));
    // Overwrites the zeros right after the "<". The remaining zeros pad the DER, so the length and
    // every offset stay unchanged.
    out.replace(contentsAt + 1, hex.size(), hex);
    return out;
}

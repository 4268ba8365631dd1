// The cipher goes through OpenSSL's own RC2 calls rather than its EVP layer:
// those are kept for compatibility and marked as old, which this file says it
// knows. Through EVP, the IV reset, the parameter lookups and the provider's
// dispatch cost a short packet more than the cipher itself.
#define OPENSSL_API_COMPAT 10101

#include "PacketCipher.h"

#include "KeyMaterial.h"
#include "db/ExceptionPos.h"

#include <QCryptographicHash>
#include <openssl/rc2.h>

#include <algorithm>

namespace korvanta {

namespace {

[[noreturn]] void Fail(const char* what)
{
    RaiseMsgFmt(QStringLiteral("Ошибка шифрования пакета: %s."), {what});
}

const unsigned char* Bytes(const QByteArray& a)
{
    return reinterpret_cast<const unsigned char*>(a.constData());
}

unsigned char* Bytes(QByteArray& a)
{
    return reinterpret_cast<unsigned char*>(a.data());
}

}  // namespace

struct PacketCipher::Schedule {
    RC2_KEY key;
};

PacketCipher::~PacketCipher() = default;

PacketCipher::PacketCipher()
    : PacketCipher(QCryptographicHash::hash(QByteArray(reinterpret_cast<const char*>(kKeyMaterial.data()),
                                                       static_cast<int>(kKeyMaterial.size())),
                                            QCryptographicHash::Md5))
{
}

PacketCipher::PacketCipher(const QByteArray& key16) : schedule_(std::make_unique<Schedule>()), key_(key16)
{
    // The schedule reads the key's last byte: an empty key has none.
    if (key_.isEmpty())
        Fail("пустой ключ");
    RC2_set_key(&schedule_->key, static_cast<int>(key_.size()), Bytes(key_), 128);
}

QByteArray PacketCipher::Encrypt(QByteArray plain) const
{
    // PKCS#5: one to eight bytes, each holding their count.
    const int pad = 8 - static_cast<int>(plain.size() % 8);
    plain.append(pad, static_cast<char>(pad));
    unsigned char iv[8] = {};
    RC2_cbc_encrypt(Bytes(plain), Bytes(plain), static_cast<long>(plain.size()), &schedule_->key, iv, RC2_ENCRYPT);
    return plain;
}

void PacketCipher::DecryptInPlace(QByteArray& data) const
{
    if (data.isEmpty() || data.size() % 8 != 0)
        Fail("длина данных не кратна блоку");
    unsigned char iv[8] = {};
    RC2_cbc_encrypt(Bytes(data), Bytes(data), static_cast<long>(data.size()), &schedule_->key, iv, RC2_DECRYPT);
    const int pad = static_cast<unsigned char>(data.back());
    if (pad < 1 || pad > 8 ||
        !std::all_of(data.cend() - pad, data.cend(), [pad](char c) { return static_cast<unsigned char>(c) == pad; }))
        Fail("неверное дополнение блока");
    data.chop(pad);
}

QByteArray PacketCipher::Decrypt(QByteArray cipher) const
{
    DecryptInPlace(cipher);
    return cipher;
}

QByteArray PacketCipher::EncryptBlockEcb(const QByteArray& key, int effectiveBits, const QByteArray& block8)
{
    if (key.isEmpty() || block8.size() != 8)
        Fail("неверная длина ключа или блока");
    RC2_KEY schedule;
    RC2_set_key(&schedule, static_cast<int>(key.size()), Bytes(key), effectiveBits);
    QByteArray out(8, Qt::Uninitialized);
    RC2_ecb_encrypt(Bytes(block8), Bytes(out), &schedule, RC2_ENCRYPT);
    return out;
}

}  // namespace korvanta

#pragma once
// The packet cipher: RC2 with 128 effective key bits, CBC from a zero IV,
// PKCS#5 padding; every packet is encrypted on its own.

#include <QByteArray>
#include <memory>

namespace korvanta {

class PacketCipher {
public:
    // The key is the MD5 digest of the shared key material.
    PacketCipher();
    explicit PacketCipher(const QByteArray& key16);
    ~PacketCipher();
    PacketCipher(const PacketCipher&) = delete;
    PacketCipher& operator=(const PacketCipher&) = delete;
    QByteArray Encrypt(QByteArray plain) const;
    // Fails (ExceptionPos) when the data does not decrypt or its padding is wrong.
    QByteArray Decrypt(QByteArray cipher) const;
    // The same in the caller's buffer: a received packet is not copied again.
    void DecryptInPlace(QByteArray& data) const;
    const QByteArray& key() const { return key_; }

    // One block with a chosen effective key length: for checking the cipher
    // against published test vectors.
    static QByteArray EncryptBlockEcb(const QByteArray& key, int effectiveBits, const QByteArray& block8);

private:
    // The key schedule is made once; each packet starts again from the zero
    // IV, so the cipher holds no state between packets.
    struct Schedule;
    std::unique_ptr<Schedule> schedule_;
    QByteArray key_;
};

}  // namespace korvanta

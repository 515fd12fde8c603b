#pragma once

#include "platform/com/ComBase.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace com {

// The value of a late-bound argument, result or property.
//
// Conversions follow the usual automation rules: Bool True is -1 as a number;
// numbers convert to Bool as "not 0"; texts "True"/"False" (any case) and
// numeric texts (in the C locale or the user's) convert to Bool and numbers;
// a Double is rounded half to even to an integer; Empty and Missing read as
// 0, False and "". A conversion that does not fit (overflow, text that is no
// number, an object as a number) sets *ok to false and answers 0 / False / "".
class Variant
{
public:
    enum class Type { Empty, Missing, Bool, Int32, Int64, Double, String, Object, Bytes };

    Variant() = default;
    Variant(bool value);
    Variant(int value);
    // Wider integers are Int64 (a DWORD above 2^31 stays positive).
    Variant(unsigned value);
    Variant(long value);
    Variant(long long value);
    Variant(double value);
    Variant(const QString& value);
    Variant(const char* value); // UTF-8
    // Holds a reference to the object (nullptr is an object reference of Nothing).
    Variant(win32::IDispatch* object);
    Variant(const QByteArray& bytes);

    Variant(const Variant& other);
    Variant(Variant&& other) noexcept;
    Variant& operator=(const Variant& other);
    Variant& operator=(Variant&& other) noexcept;
    ~Variant();

    // An argument left out of a call.
    static Variant missing();

    Type type() const { return m_type; }
    bool isEmpty() const { return m_type == Type::Empty; }
    bool isMissing() const { return m_type == Type::Missing; }
    // Empty or Missing.
    bool isNothingGiven() const { return m_type == Type::Empty || m_type == Type::Missing; }

    bool toBool(bool* ok = nullptr) const;
    std::int32_t toInt32(bool* ok = nullptr) const;
    std::int64_t toInt64(bool* ok = nullptr) const;
    double toDouble(bool* ok = nullptr) const;
    QString toString(bool* ok = nullptr) const;
    // Borrowed: no reference is added. nullptr unless the type is Object.
    win32::IDispatch* toObject() const;
    QByteArray toBytes() const;

    // Same type and value (objects: the same pointer).
    friend bool operator==(const Variant& a, const Variant& b);
    friend bool operator!=(const Variant& a, const Variant& b) { return !(a == b); }

private:
    void clear();
    void copyFrom(const Variant& other);
    void takeFrom(Variant&& other) noexcept;

    Type m_type = Type::Empty;
    union {
        std::int64_t m_int64 = 0;
        bool m_bool;
        std::int32_t m_int32;
        double m_double;
        win32::IDispatch* m_object;
    };
    QString m_string;
    QByteArray m_bytes;
};

} // namespace com

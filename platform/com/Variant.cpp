#include "platform/com/Variant.h"

#include <QLocale>

#include <cmath>
#include <limits>
#include <utility>

namespace com {

Variant::Variant(bool value) : m_type(Type::Bool), m_bool(value) {}
Variant::Variant(int value) : m_type(Type::Int32), m_int32(value) {}
// unsigned goes to Int64 because values above 2147483647, such as 3000000000u, would not fit
// Int32.
Variant::Variant(unsigned value) : m_type(Type::Int64), m_int64(value) {}
Variant::Variant(long value) : m_type(Type::Int64), m_int64(value) {}
Variant::Variant(long long value) : m_type(Type::Int64), m_int64(value) {}
Variant::Variant(double value) : m_type(Type::Double), m_double(value) {}
Variant::Variant(const QString& value) : m_type(Type::String), m_string(value) {}
Variant::Variant(const char* value) : m_type(Type::String), m_string(QString::fromUtf8(value)) {}
Variant::Variant(win32::IDispatch* object) : m_type(Type::Object), m_object(object)
{
    if (m_object)
        m_object->AddRef();
}
Variant::Variant(const QByteArray& bytes) : m_type(Type::Bytes), m_bytes(bytes) {}

Variant::Variant(const Variant& other) { copyFrom(other); }

Variant::Variant(Variant&& other) noexcept { takeFrom(std::move(other)); }

// Used only on a Variant that holds nothing, either fresh or just cleared. The object reference is
// moved rather than added, and other is left Empty so its destructor releases nothing.
void Variant::takeFrom(Variant&& other) noexcept
{
    m_type = other.m_type;
    m_int64 = 0;
    m_string = std::move(other.m_string);
    m_bytes = std::move(other.m_bytes);
    switch (m_type) {
    case Type::Bool: m_bool = other.m_bool; break;
    case Type::Int32: m_int32 = other.m_int32; break;
    case Type::Int64: m_int64 = other.m_int64; break;
    case Type::Double: m_double = other.m_double; break;
    case Type::Object: m_object = std::exchange(other.m_object, nullptr); break;
    default: break;
    }
    other.m_type = Type::Empty;
    other.m_int64 = 0;
}

Variant& Variant::operator=(const Variant& other)
{
    if (this != &other) {
        // Copying first and then moving means the new object is AddRef'd before clear releases the
        // old one, which matters when both are the same object.
        Variant copy(other);
        *this = std::move(copy);
    }
    return *this;
}

Variant& Variant::operator=(Variant&& other) noexcept
{
    if (this != &other) {
        clear();
        takeFrom(std::move(other));
    }
    return *this;
}

Variant::~Variant() { clear(); }

void Variant::clear()
{
    if (m_type == Type::Object && m_object)
        m_object->Release();
    m_type = Type::Empty;
    m_int64 = 0;
    m_string.clear();
    m_bytes.clear();
}

void Variant::copyFrom(const Variant& other)
{
    m_type = other.m_type;
    m_int64 = 0;
    m_string = other.m_string;
    m_bytes = other.m_bytes;
    switch (m_type) {
    case Type::Bool: m_bool = other.m_bool; break;
    case Type::Int32: m_int32 = other.m_int32; break;
    case Type::Int64: m_int64 = other.m_int64; break;
    case Type::Double: m_double = other.m_double; break;
    case Type::Object:
        m_object = other.m_object;
        if (m_object)
            m_object->AddRef();
        break;
    default: break;
    }
}

// Missing converts like Empty (to 0 or an empty string) but compares unequal to it.
Variant Variant::missing()
{
    Variant v;
    v.m_type = Type::Missing;
    return v;
}

namespace {

void setOk(bool* ok, bool value)
{
    if (ok)
        *ok = value;
}

// A text as a number: the C locale's form first, then the user's.
bool parseNumber(const QString& text, double* value)
{
    const QString t = text.trimmed();
    bool ok = false;
    *value = t.toDouble(&ok);
    // The C form is tried first, so "1.5" reads as 1.5 in any locale, while "1,5" reads as 1.5
    // only where the user's locale uses a decimal comma. Non-finite results count as failures.
    if (!ok)
        *value = QLocale().toDouble(t, &ok);
    return ok && std::isfinite(*value);
}

} // namespace

double Variant::toDouble(bool* ok) const
{
    setOk(ok, true);
    switch (m_type) {
    case Type::Empty:
    case Type::Missing: return 0;
    // True maps to -1 and False to 0, so toInt32 of true gives -1.
    case Type::Bool: return m_bool ? -1 : 0;
    case Type::Int32: return m_int32;
    case Type::Int64: return double(m_int64);
    case Type::Double: return m_double;
    case Type::String: {
        double v = 0;
        if (parseNumber(m_string, &v))
            return v;
        // Number parsing is tried first, then "True" and "False" in any letter case, so "tRUE"
        // gives -1.
        if (m_string.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
            return -1;
        if (m_string.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
            return 0;
        break;
    }
    default: break;
    }
    // Object, Bytes and unparseable strings give 0 with *ok set to false.
    setOk(ok, false);
    return 0;
}

std::int64_t Variant::toInt64(bool* ok) const
{
    setOk(ok, true);
    if (m_type == Type::Int64)
        return m_int64;
    if (m_type == Type::Int32)
        return m_int32;
    bool fine = false;
    const double d = toDouble(&fine);
    const double r = std::nearbyint(d); // half to even in the default rounding mode
    // The upper bound 2^63 is excluded because it does not fit, while -2^63 does. For example,
    // "2.5" rounds to 2 and "1e19" fails.
    if (!fine || !(r >= -9223372036854775808.0 && r < 9223372036854775808.0)) {
        setOk(ok, false);
        return 0;
    }
    return std::int64_t(r);
}

std::int32_t Variant::toInt32(bool* ok) const
{
    bool fine = false;
    // For example, "3000000000" passes toInt64 but fails here, giving 0 with *ok set to false.
    const std::int64_t v = toInt64(&fine);
    if (!fine || v < std::numeric_limits<std::int32_t>::min()
        || v > std::numeric_limits<std::int32_t>::max()) {
        setOk(ok, false);
        return 0;
    }
    setOk(ok, true);
    return std::int32_t(v);
}

bool Variant::toBool(bool* ok) const
{
    setOk(ok, true);
    if (m_type == Type::Bool)
        return m_bool;
    bool fine = false;
    const double d = toDouble(&fine);
    if (!fine) {
        setOk(ok, false);
        return false;
    }
    // Any nonzero number is true: "0.0" gives false, "-3" gives true and "abc" fails.
    return d != 0;
}

QString Variant::toString(bool* ok) const
{
    setOk(ok, true);
    switch (m_type) {
    case Type::Empty:
    case Type::Missing: return QString();
    case Type::Bool: return m_bool ? QStringLiteral("True") : QStringLiteral("False");
    case Type::Int32: return QString::number(m_int32);
    case Type::Int64: return QString::number(m_int64);
    // Doubles use the user's locale and 15 significant digits, so 1.5 becomes "1,5" under a
    // decimal-comma locale; parseNumber's locale fallback reads that back.
    case Type::Double: return QLocale().toString(m_double, 'g', 15);
    case Type::String: return m_string;
    case Type::Bytes: return QString::fromUtf8(m_bytes);
    // An object has no text form.
    case Type::Object: break;
    }
    setOk(ok, false);
    return QString();
}

// No reference is added, so the pointer stays valid only while this Variant holds it.
win32::IDispatch* Variant::toObject() const { return m_type == Type::Object ? m_object : nullptr; }

// Strings convert to UTF-8; every other type except Bytes gives an empty array rather than a text
// form.
QByteArray Variant::toBytes() const
{
    if (m_type == Type::Bytes)
        return m_bytes;
    if (m_type == Type::String)
        return m_string.toUtf8();
    return QByteArray();
}

bool operator==(const Variant& a, const Variant& b)
{
    // Types must match exactly, so Int32 1 and Int64 1 are unequal. Objects compare by pointer,
    // and a NaN double equals nothing, not even itself.
    if (a.m_type != b.m_type)
        return false;
    switch (a.m_type) {
    case Variant::Type::Empty:
    case Variant::Type::Missing: return true;
    case Variant::Type::Bool: return a.m_bool == b.m_bool;
    case Variant::Type::Int32: return a.m_int32 == b.m_int32;
    case Variant::Type::Int64: return a.m_int64 == b.m_int64;
    case Variant::Type::Double: return a.m_double == b.m_double;
    case Variant::Type::String: return a.m_string == b.m_string;
    case Variant::Type::Object: return a.m_object == b.m_object;
    case Variant::Type::Bytes: return a.m_bytes == b.m_bytes;
    }
    return false;
}

} // namespace com

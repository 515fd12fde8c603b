#pragma once

#include "platform/com/ComBase.h"
#include "platform/com/Variant.h"

#include <QString>

#include <utility>
#include <vector>

// Saving a control's properties with its host form: the host keeps the bag
// and hands it back when the form is loaded.
using PropertyBag = std::vector<std::pair<QString, com::Variant>>;

// {6B1E4F52-2C1D-4E0B-9A7F-3D2C5B8E1A47}
inline constexpr win32::IID IID_IPersistProperties{
    0x6B1E4F52, 0x2C1D, 0x4E0B, {0x9A, 0x7F, 0x3D, 0x2C, 0x5B, 0x8E, 0x1A, 0x47}};

class IPersistProperties : public win32::IUnknown
{
public:
    // First placed on a form: the design-time defaults.
    virtual win32::HRESULT InitNew() = 0;
    // The saved properties, in their order, without values equal to their defaults.
    virtual win32::HRESULT Save(PropertyBag& bag) = 0;
    // Reads the same names with the same defaults; values are taken unchecked.
    virtual win32::HRESULT Load(const PropertyBag& bag) = 0;
    // S_OK when a property changed since the last save or load, else S_FALSE.
    virtual win32::HRESULT IsDirty() = 0;

protected:
    ~IPersistProperties() = default;
};

// The value stored under name in the bag, or def.
com::Variant bagValue(const PropertyBag& bag, const QString& name, const com::Variant& def);

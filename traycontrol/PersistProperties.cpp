/*
 * Finds the value stored under a name in the bag, ignoring case; the first match wins, otherwise
 * def.
 */
#include "traycontrol/PersistProperties.h"

com::Variant bagValue(const PropertyBag& bag, const QString& name, const com::Variant& def)
{
    for (const auto& [key, value] : bag)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return def;
}

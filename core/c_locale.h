// Numbers are always written and read with a '.' decimal point, whatever locale
// the host runs in, so that a project opens the same on every machine and a
// value text reads back as the value it shows.
#pragma once
#include <clocale>
#include <locale.h>

struct CLocale {
    locale_t c = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0));
    locale_t old = c ? uselocale(c) : static_cast<locale_t>(0);
    CLocale() = default;
    CLocale(const CLocale&) = delete;
    CLocale& operator=(const CLocale&) = delete;
    ~CLocale() {
        if (!c) return;
        uselocale(old);
        freelocale(c);
    }
};

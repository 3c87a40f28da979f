/*
 * Parses the built-in preset texts on the first call, sorts them by mode and hands every caller
 * the same list.
 */
#include "core/bank.h"

#include <algorithm>

#include "core/bank_files.h"

static std::vector<BankPreset> parseBank() {
    std::vector<BankPreset> out;
    for (size_t i = 0; i < ZOR_BANK_COUNT; ++i) {
        BankPreset p;
        std::string error;
        if (!parsePresetText(ZOR_BANK_FILES[i].text, p.text, error)) continue;  // the tests keep every file valid
        const std::string file = ZOR_BANK_FILES[i].file;
        const size_t dash = file.find('-'), dot = file.rfind('.');
        // For "11-plate-vocal.txt" dash is 2 and dot is 14, so the key is the 11 characters from
        // index 3.
        p.key = file.substr(dash + 1, dot - dash - 1);
        out.push_back(std::move(p));
    }
    // values[0] is the mode, and a stable sort keeps the table's order among equal modes.
    std::stable_sort(out.begin(), out.end(), [](const BankPreset& a, const BankPreset& b) {
        return a.text.state.values[0] < b.text.state.values[0];
    });
    return out;
}

const std::vector<BankPreset>& factoryBank() {
    static const std::vector<BankPreset> bank = parseBank();
    return bank;
}

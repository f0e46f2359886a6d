// An API layer whose GetLocaleInfo answers from a table (en-US values unless
// a test changes them), installed as Windows::TheLayer for a test's life;
// every other operation is the real one.  The locale options are loaded
// from the table when it is installed and from the layer before it when it
// is removed, so that no test reads the settings that another left.
#pragma once

#include <cwchar>
#include <map>
#include <string>

#include "core/api/layer.h"
#include "core/format/format_handler.h"

namespace fixtures {

class TableLocaleLayer : public Windows::LayerNT {
public:
    TableLocaleLayer()
        : settings_{{LOCALE_SGROUPING, L"3;0"},  {LOCALE_ILZERO, L"1"},
                    {LOCALE_SDECIMAL, L"."},     {LOCALE_STHOUSAND, L","},
                    {LOCALE_INEGNUMBER, L"1"},   {LOCALE_SNEGATIVESIGN, L"-"},
                    {LOCALE_SPOSITIVESIGN, L""}, {LOCALE_SNATIVEDIGITS, L"0123456789"},
                    {LOCALE_IDIGITS, L"2"}},
          previous_(Windows::TheLayer) {
        Windows::TheLayer = this;
        Reload();
    }
    ~TableLocaleLayer() override {
        Windows::TheLayer = previous_;
        Reload();
    }

    void Set(LCTYPE type, const wchar_t* value) { settings_[type] = value; }
    void Remove(LCTYPE type) { settings_.erase(type); }

    int GetLocaleInfo(LCID, LCTYPE type, LPWSTR data, int cchData) override {
        auto found = settings_.find(type);
        if (found == settings_.end()) return 0;
        const std::wstring& text = found->second;
        const int needed = static_cast<int>(text.size()) + 1;
        if (cchData == 0) return needed;
        if (cchData < needed) return 0;
        std::wmemcpy(data, text.c_str(), text.size() + 1);
        return needed;
    }

    // Reads the locale options again, through the layer installed now.
    static void Reload() { Processor::LcidControl::Instance().GetOptions()->Reload(); }

private:
    std::map<LCTYPE, std::wstring> settings_;
    Windows::LayerNT* previous_;
};

}  // namespace fixtures

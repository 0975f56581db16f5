#pragma once
// The two converter interfaces of the bound controls: a parameter value to the text a label shows
// (display text), to the text a user edits (edit text) and back from typed text; and an integer
// converter (a meter level to a bar length in pixels). All operations return 0 or 0x80000000.
#include "widgets/WidgetKit.h"

#include <QString>

class IStringParamConverter {
public:
    virtual ~IStringParamConverter() {}
    [[nodiscard]] virtual kerr_t paramToValue(int param, QString& text) const = 0;
    // On failure param is left as it was.
    [[nodiscard]] virtual kerr_t valueToParam(const QString& text, int& param) const = 0;
    [[nodiscard]] virtual kerr_t paramToDispValue(int param, QString& text) const = 0;
};

template <typename T>
class IParamConverter {
public:
    virtual ~IParamConverter() {}
    [[nodiscard]] virtual kerr_t paramToValue(int param, T& value) const = 0;
    [[nodiscard]] virtual kerr_t valueToParam(const T& value, int& param) const = 0;
};

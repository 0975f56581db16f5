#pragma once
// The three process-wide converters of the panels: head-amp and compensation gains in whole dB,
// the high-pass filter frequency index (0..127) and the 41-pixel meter bar. Stateless; callers
// hold the instances by reference and never delete them.
#include "widgets/ParamConverter.h"

class ParamConverterAGain : public IStringParamConverter {
public:
    static const QString m_suffix; // "dB"

    [[nodiscard]] kerr_t paramToValue(int param, QString& text) const override;
    // Truncated toward zero; no range check (the memory clamps).
    [[nodiscard]] kerr_t valueToParam(const QString& text, int& param) const override;
    [[nodiscard]] kerr_t paramToDispValue(int param, QString& text) const override;
};

class ParamConverterHpfFreq : public IStringParamConverter {
public:
    [[nodiscard]] kerr_t paramToValue(int param, QString& text) const override;
    // The index of the nearest table frequency.
    [[nodiscard]] kerr_t valueToParam(const QString& text, int& param) const override;
    [[nodiscard]] kerr_t paramToDispValue(int param, QString& text) const override;
};

class ParamConverterMeter41pix : public IParamConverter<int> {
public:
    [[nodiscard]] kerr_t paramToValue(int param, int& value) const override;
    // Pixels cannot be turned back into a level: always a failure.
    [[nodiscard]] kerr_t valueToParam(const int& value, int& param) const override;
};

const IStringParamConverter& paramConverterAGain();
const IStringParamConverter& paramConverterHpfFreq();
const IParamConverter<int>& paramConverterMeter41pix();

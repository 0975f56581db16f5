#pragma once
// The three process-wide converters of the panels: head-amp and compensation gains in whole dB,
// the high-pass filter frequency index (0..127) and the 41-pixel meter bar. Stateless; callers
// hold the instances by reference and never delete them.
#include "widgets/ParamConverter.h"

class ParamConverterAGain : public IStringParamConverter {
public:
    static const QString m_suffix; // "dB"

    kerr_t paramToValue(int param, QString& text) const override;
    // Truncated toward zero; no range check (the memory clamps).
    kerr_t valueToParam(const QString& text, int& param) const override;
    kerr_t paramToDispValue(int param, QString& text) const override;
};

class ParamConverterHpfFreq : public IStringParamConverter {
public:
    kerr_t paramToValue(int param, QString& text) const override;
    // The index of the nearest table frequency.
    kerr_t valueToParam(const QString& text, int& param) const override;
    kerr_t paramToDispValue(int param, QString& text) const override;
};

class ParamConverterMeter41pix : public IParamConverter<int> {
public:
    kerr_t paramToValue(int param, int& value) const override;
    // Pixels cannot be turned back into a level: always a failure.
    kerr_t valueToParam(const int& value, int& param) const override;
};

const IStringParamConverter& paramConverterAGain();
const IStringParamConverter& paramConverterHpfFreq();
const IParamConverter<int>& paramConverterMeter41pix();

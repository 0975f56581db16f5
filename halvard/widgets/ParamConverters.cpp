/*
 * Turns parameter values into text or bar lengths and typed text back into parameters. The gain
 * converter works on the number itself, while the frequency and meter converters pass theirs
 * through lookup tables. Failed parsing returns before the output parameter is written, so the
 * caller's value survives bad input.
 */
#include "widgets/ParamConverters.h"

#include "rackmodel/ParamTableForHpfFreq.h"
#include "widgets/ParamTableForMeter41pix.h"

#include <cmath>

const QString ParamConverterAGain::m_suffix = QStringLiteral("dB");

kerr_t ParamConverterAGain::paramToValue(int param, QString& text) const
{
    // The edit text has no suffix because valueToParam() parses the whole string as a number and
    // would reject "12dB".
    text = QString::asprintf("%d", param);
    return 0;
}

kerr_t ParamConverterAGain::valueToParam(const QString& text, int& param) const
{
    bool ok = false;
    const double number = text.toDouble(&ok);
    // The range check also keeps the cast to int defined; the memory clamps what passes.
    if (!ok || !(number > -2147483648.0 && number < 2147483648.0)) {
        return KLIB_E_FAIL_S32;
    }
    // The cast drops the fraction: "-3.7" becomes -3.
    param = static_cast<int>(number);
    return 0;
}

kerr_t ParamConverterAGain::paramToDispValue(int param, QString& text) const
{
    // Only positive values need an explicit sign, as %d writes the minus itself: 12 gives "+12dB",
    // 0 gives "0dB" and -6 gives "-6dB".
    text = QString::asprintf("%s%d", param > 0 ? "+" : "", param) + m_suffix;
    return 0;
}

kerr_t ParamConverterHpfFreq::paramToValue(int param, QString& text) const
{
    text = QString::asprintf("%.1f", ParamTableForHpfFreq::paramToVal(param));
    return 0;
}

kerr_t ParamConverterHpfFreq::valueToParam(const QString& text, int& param) const
{
    bool ok = false;
    const double number = text.toDouble(&ok);
    // "nan" parses but names no frequency; it would land on an arbitrary end of the table.
    if (!ok || std::isnan(number)) {
        return KLIB_E_FAIL_S32;
    }
    param = ParamTableForHpfFreq::valToParam(number);
    return 0;
}

kerr_t ParamConverterHpfFreq::paramToDispValue(int param, QString& text) const
{
    const char* display = ParamTableForHpfFreq::paramToDispStr(param);
    // A null entry becomes an empty text, since the pointer is tested before the conversion.
    text = display ? QString::fromUtf8(display) : QString();
    return 0;
}

kerr_t ParamConverterMeter41pix::paramToValue(int param, int& value) const
{
    value = ParamTableForMeter41pix::paramToVal(param);
    return 0;
}

kerr_t ParamConverterMeter41pix::valueToParam(const int&, int&) const
{
    return KLIB_E_FAIL_S32;
}

const IStringParamConverter& paramConverterAGain()
{
    // Built on the first call and kept until the program ends, so callers may hold the reference.
    static const ParamConverterAGain instance;
    return instance;
}

const IStringParamConverter& paramConverterHpfFreq()
{
    static const ParamConverterHpfFreq instance;
    return instance;
}

const IParamConverter<int>& paramConverterMeter41pix()
{
    static const ParamConverterMeter41pix instance;
    return instance;
}

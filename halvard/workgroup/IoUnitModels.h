#pragma once
// The I/O units of the catalogue (codes 80 to 82, and every code the catalogue does not know):
// up to eight per workgroup, roles "IO 1" to "IO 8" in the order of their nicknames, and the XML
// of their set-up data:
//   <sio800><attribute><format_version><version value="1.00" /></format_version></attribute>
//   <setup_data><mixer> ... </mixer></setup_data></sio800>
// whose mixer holds <fs />, <clock_source /> and per channel group src, input_trim, output_trim,
// dual_wire and input_gain elements.
#include "workgroup/ModelInfo.h"

class SIO800_D16Model : public DeviceModel {
public:
    SIO800_D16Model();
    const char* name() override;
    bool assign(WorkgroupData* list, QString* name, int* role, int* position) override;
    bool isValidOverwrite(WorkgroupDocument* doc, u64 foundId, u64 registeredId, QString* error) override;
    bool assignMemberList(WorkgroupDocument* doc, int role, QList<WorkgroupMember*>& list) override;
    int getInsertPos(WorkgroupData* list, int role, int kind, u16 model) override;
    bool isValidRegistNums(WorkgroupDocument* doc) override;
    QString modelXML(const QString& setupData) override;
    bool canNameEdit() override;
    QString statusMessage(u32 status) override;
    bool isSort() override;

    virtual int digitalInputNum();
    virtual int digitalOutputNum();
    virtual int analogInputNum();
    virtual int analogOutputNum();
    virtual int clocksrcToIdx(const QString& text);
    virtual QString clockSrcTag(int index);
    virtual int dualWireToIdx(const QString& text);
    virtual QString dualWireTag(int channel, int index);
    virtual int srcToIdx(const QString& text);
    virtual QString srcTag(int channel, int index);
    virtual QString setupDataTag();
    virtual QString modelIndependXML();

    QString fsTag();

    static bool isIoUnitCode(u16 code) { return code >= 80 && code <= 82; }

protected:
    // "<name value="v"/>", the bare name for a negative index, an empty value outside the table.
    static QString valueElement(const QString& elementName, const QStringList& table, int index);
    static int indexIn(const QStringList& table, const QString& text);
};

class SIO800_A16Model : public SIO800_D16Model {
public:
    SIO800_A16Model();
    const char* name() override;
    int digitalInputNum() override;
    int digitalOutputNum() override;
    int analogInputNum() override;
    int analogOutputNum() override;
    QString modelIndependXML() override;

    virtual double trimToDouble(const QString& text);
    virtual QString trimTag(int channel, bool input, double value);
    virtual int inputGainToIdx(const QString& text);
    virtual QString inputGainTag(int channel, int index);
};

class SIO800_A8D8Model : public SIO800_A16Model {
public:
    SIO800_A8D8Model();
    const char* name() override;
    QWidget* extensionWidget(PropertyDlg* dialog) override;
    int digitalInputNum() override;
    int digitalOutputNum() override;
    int analogInputNum() override;
    int analogOutputNum() override;
};

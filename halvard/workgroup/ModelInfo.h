#pragma once
// A workgroup model: its category (DAW application or device), how many members of it one
// workgroup may hold, its roles (key -> display name) and the rules that place, number and admit
// its members. The catalogue (ModelInfoList) holds one object per model.
#include "workgroup/WorkgroupMember.h"

#include <QIcon>
#include <QList>
#include <QMap>
#include <QString>
#include <QVector>

class PropertyDlg;
class QWidget;
class WorkgroupData;
class WorkgroupDocument;

class CategoryInfo {
public:
    CategoryInfo(int kindOfCategory, int maximumMembers) : kind(kindOfCategory), maximum(maximumMembers) {}
    virtual ~CategoryInfo();
    int kind;    // 0 DAW, 1 device
    int maximum; // most members of this category one workgroup may hold
};

class CategoryInfoDaw : public CategoryInfo {
public:
    CategoryInfoDaw() : CategoryInfo(0, 3) {}
};

class CategoryInfoDevice : public CategoryInfo {
public:
    CategoryInfoDevice() : CategoryInfo(1, 3) {}
};

inline constexpr char kCannotRegister[] = "Cannot register";
inline constexpr char kCannotAssignAsDawA[] = "Cannot assign as DAW-A";
inline constexpr char kCoolingFanNotWorking[] = "Cooling fan is not working.";

class ModelInfo {
public:
    ModelInfo();
    virtual ~ModelInfo();
    ModelInfo(const ModelInfo&) = delete;
    ModelInfo& operator=(const ModelInfo&) = delete;

    virtual bool assign(WorkgroupData* list, QString* name, int* role, int* position) = 0;
    virtual bool isValidRegist(WorkgroupDocument* doc, u64 deviceId, QString* error);
    virtual bool isValidOverwrite(WorkgroupDocument* doc, u64 foundId, u64 registeredId, QString* error) = 0;
    virtual bool assignMemberList(WorkgroupDocument* doc, int role, QList<WorkgroupMember*>& list);
    virtual int getInsertPos(WorkgroupData* list, int role, int kind, u16 model) = 0;
    virtual const char* name();
    virtual bool isValidRegistNums(WorkgroupDocument* doc);
    virtual bool hasLinkMode();
    virtual bool hasMainDisp();
    virtual QWidget* extensionWidget(PropertyDlg* dialog);
    virtual QString modelXML(const QString& setupData);
    virtual void appendMember(QVector<WorkgroupMember*>& vector, WorkgroupMember* member, int position, int role,
                              WorkgroupDocument* doc);
    virtual void removeMember(QVector<WorkgroupMember*>& vector, WorkgroupMember* member, int index);
    virtual bool canNameEdit();
    virtual QString statusMessage(u32 status);

    bool getAssignName(int role, QString* name) const;
    CategoryInfo* category() const { return m_category; }
    u16 modelCode() const { return m_modelCode; }
    int maximum() const { return m_maximum; }
    const QMap<int, QString>& assignNames() const { return m_assignNames; }
    QIcon icon() const { return QIcon(m_iconPath); }
    const QString& iconPath() const { return m_iconPath; }

protected:
    // The first role (ascending, named) that no member of list taken by isTaken holds.
    bool assignFirstFree(WorkgroupData* list, QString* name, int* role, int* position,
                         bool (*holdsRoles)(const WorkgroupMember& member, u16 ownCode));
    // Keeps the members that counts() selects ordered by role; where none is greater, the end
    // position is endWithoutCandidate.
    static int insertPosition(WorkgroupData* list, int role, bool (*counts)(const WorkgroupMember&, int, u16), int kind,
                              u16 model, int endWithoutCandidate);

    CategoryInfo* m_category = nullptr; // owned
    u16 m_modelCode = 0;
    int m_maximum = 0;
    QMap<int, QString> m_assignNames;
    QString m_iconPath;
    bool m_linkMode = false;
    bool m_mainDisplay = false;
};

// The DAW applications: roles "DAW A" to "DAW C", members at the front of a list.
class DAWModel : public ModelInfo {
public:
    DAWModel();
    bool assign(WorkgroupData* list, QString* name, int* role, int* position) override;
    bool isValidOverwrite(WorkgroupDocument* doc, u64 foundId, u64 registeredId, QString* error) override;
    bool assignMemberList(WorkgroupDocument* doc, int role, QList<WorkgroupMember*>& list) override;
    int getInsertPos(WorkgroupData* list, int role, int kind, u16 model) override;
    bool isValidRegistNums(WorkgroupDocument* doc) override;
};

// The hardware devices; behind the DAWs in a list.
class DeviceModel : public ModelInfo {
public:
    explicit DeviceModel(int deviceKind);
    bool assign(WorkgroupData* list, QString* name, int* role, int* position) override;
    bool isValidOverwrite(WorkgroupDocument* doc, u64 foundId, u64 registeredId, QString* error) override;
    int getInsertPos(WorkgroupData* list, int role, int kind, u16 model) override;
    bool isValidRegistNums(WorkgroupDocument* doc) override;
    virtual bool isSort();
    int deviceKind() const { return m_deviceKind; }

private:
    int m_deviceKind; // 3 console controllers, 4 I/O units; nothing reads it
};

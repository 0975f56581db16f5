#pragma once
// An ordered list of workgroup members: the registered members of the document, and (EnumData)
// the members found on the network. The model catalogue decides where a member goes and which
// role number it takes. No lock of its own: callers hold the document's mutex.
#include "workgroup/WorkgroupMember.h"

#include <QObject>
#include <QVector>

#include <vector>

class ModelInfoList;
class WorkgroupDocument;

class WorkgroupData : public QObject {
    Q_OBJECT
public:
    WorkgroupData(QObject* parent, ModelInfoList* catalogue, WorkgroupDocument* document);
    ~WorkgroupData() override;

    // Inserts a copy as registered (state 2). mode 0: where the catalogue places it; mode 1: at
    // the end. autoAssign: the catalogue picks a free role; else deviceRole must be one of the
    // model's roles.
    [[nodiscard]] virtual bool appendMember(const WorkgroupMember& member, int mode, bool autoAssign,
                                            unsigned short deviceRole);
    [[nodiscard]] virtual bool removeMember(unsigned long long deviceId);

    WorkgroupMember* memberData(u64 deviceId) const;
    bool assign(u16 modelCode, QString* name, int* number, int* position);
    int numberOfMemberByKind(u32 mask) const;
    int numberOfSameModel(u16 modelCode) const;
    int numberOfSameCategory(u32 category) const;
    std::vector<WorkgroupMember> dataListTemp() const;
    // Takes over the members of list.
    void setWorkgroupData(const QVector<WorkgroupMember*>& list);
    // Places and numbers member anew (after its nickname changed).
    void sort(const WorkgroupMember* member);

    // The member being appended, while the catalogue chooses its role; null otherwise.
    const WorkgroupMember* pendingMember() const { return m_pending; }
    const QVector<WorkgroupMember*>& members() const { return m_members; }
    int count() const { return m_members.size(); }
    WorkgroupMember* at(int index) const { return m_members.at(index); }

signals:
    void signalItemChanged(int, int);
    void signalRegistWorkgroupMember(int);
    void signalRemoveWorkgroupMember(int);
    void signalAppendedGroup(const QString&);
    void signalRemovedGroup(const QString&);
    void signalWorkgroupDataChanged();
    void signalSelectedDaw();

protected:
    void deleteAll();

    QVector<WorkgroupMember*> m_members;
    ModelInfoList* m_catalogue;
    WorkgroupDocument* m_document;
    const WorkgroupMember* m_pending = nullptr;
};

// The members found on the network.
class EnumData : public WorkgroupData {
    Q_OBJECT
public:
    using WorkgroupData::appendMember;
    using WorkgroupData::WorkgroupData;
    // Inserts a copy, with its own state, after the last member of the same category and model;
    // false when its id is listed. number is not used.
    [[nodiscard]] virtual bool appendMember(const WorkgroupMember& member, int number);
};

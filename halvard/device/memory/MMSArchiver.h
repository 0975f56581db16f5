#pragma once
// The parameter memory roots of one rack (or one project document) by name, each an MMS field
// built from an XML definition. The archive lends every field its locks and is its change
// trigger: any change in any of its fields ends in the signal update().
#include "MMS/mms_IEventFlagTrigger.h"
#include "MMS/mms_IField.h"

#include <QObject>
#include <QString>
#include <cstddef>
#include <map>
#include <memory>

class MMSMutex;

class MMSArchiver : public QObject, public MMS::IEventFlagTrigger {
    Q_OBJECT
public:
    static constexpr u8 kBuildOption = 3; // open the build at "function", finish it at the end

    explicit MMSArchiver(QObject* parent = nullptr);
    ~MMSArchiver() override;

    // Builds a root from folder + "/" + file. KLIB_E_FAIL for a null argument, a taken name, a
    // missing lock object or no memory for the field; else the parser's result (a negative
    // result leaves the archive unchanged).
    [[nodiscard]] s32 addMMS(const char* folder, const char* file, const char* root);
    // The same from definition text held in memory; KLIB_E_FAIL also for length 0.
    [[nodiscard]] s32 addMMS(const char* text, size_t length, const char* root);
    MMS::IField* getMMS(const QString& name) const;
    // Always 0.
    s32 removeAllMMS();

    // The memory's change trigger: emits update(); the memory ignores the result.
    u32 wakeup(u8 flag, u32 subscribeId, const MMS::T_TASK_LIST* list) override;

signals:
    void update();

private:
    [[nodiscard]] s32 storeBuilt(const char* root, MMS::IField* field, s32 parsed);
    MMS::IField* makeField(const char* root);

    std::unique_ptr<MMSMutex> m_mutex;
    std::map<QString, MMS::IField*> m_fields;
};

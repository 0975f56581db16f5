#pragma once
// An observer that records what reaches its slots: address texts of parameter changes, meter
// pairs and blink counters.
#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <utility>
#include <vector>

class RecordingObserver : public QObject {
    Q_OBJECT
public:
    QStringList addresses;
    std::vector<std::pair<uint8_t, uint8_t>> meters;
    std::vector<uint32_t> counters;
    int memChanges = 0;

    int countOf(const QString& address) const { return addresses.count(address); }

public slots:
    void onParamChanged(QString address) { addresses.append(address); }
    void onMeter(uint8_t peak, uint8_t current) { meters.emplace_back(peak, current); }
    void onBlink(uint32_t counter) { counters.push_back(counter); }
    void slotMemChanged()
    {
        ++memChanges;
        emit memChanged();
    }

signals:
    void memChanged();
};

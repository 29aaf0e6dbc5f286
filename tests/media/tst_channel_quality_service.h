/*
 * Declares a Qt Test class whose private slots run as separate tests in this order, with keys_data
 * and probeVerdicts_data supplying rows to the slots keys and probeVerdicts.
 */
#pragma once

#include <QObject>

class TestChannelQualityService : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void keys_data();
    void keys();
    void probeVerdicts_data();
    void probeVerdicts();
    void foregroundAndBackgroundQueues();
    void freshRecordsAreNotProbedAgain();
    void disabledServiceQueuesNothing();
    void pauseCutsRunningProbesAndResumeRestartsThem();
    void queueDrainsThreeAtATimeWithGaps();
    void probeAfterPlaybackKeepsViewing();
    void playbackReports();
    void statsNeedThirtySeconds();
    void failureReplacesRecord();
    void loadReadsStoredRecordsOnce();
    void saveIsDebouncedAndKeepsNewest();
};

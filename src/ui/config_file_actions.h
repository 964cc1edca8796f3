#pragma once

#include "ui/form_frame.h"

// "Apri..." and "Salva": the configuration files of the connected instrument. The actions keep
// the file last opened or saved, which the next dialog starts from and the caption names.
class TConfigFileActions : public TWindowPart {
public:
    explicit TConfigFileActions(TFormFrame& frame);

    // The instrument was left: the next dialog starts without a file.
    void forgetFile() { fileName.clear(); }

    // Handlers of the actions.
    void OpenActionExecute();
    void SaveActionExecute();
    // Write what the window shows to the file, and read the file into the record and the
    // window. Both raise TError on failure; the load raises before it changes the record.
    void saveTarvikConfiguration();
    void loadTarvikConfiguration();

private:
    QString fileName;
};

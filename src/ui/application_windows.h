#pragma once

#include <memory>

class TAboutForm;
class TDeviceConfigurationForm;
class TDeviceSelectionForm;
class TFwUpdateForm;
class TNoDeviceFoundForm;
class TSerializationForm;

// All windows of the program, created at start in a fixed order with the main window
// first, and wired to each other. The dialogs go before the main window at the end.
class TApplicationWindows {
public:
    TApplicationWindows();
    ~TApplicationWindows();
    TApplicationWindows(const TApplicationWindows&) = delete;
    TApplicationWindows& operator=(const TApplicationWindows&) = delete;

    std::unique_ptr<TDeviceConfigurationForm> deviceConfigurationForm;
    std::unique_ptr<TFwUpdateForm> fwUpdateForm;
    std::unique_ptr<TDeviceSelectionForm> deviceSelectionForm;
    std::unique_ptr<TAboutForm> aboutForm;
    std::unique_ptr<TSerializationForm> serializationForm;
    std::unique_ptr<TNoDeviceFoundForm> noDeviceFoundForm;
};

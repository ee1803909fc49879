// The single top-level window: fixed size, always on top, native title bar
// without buttons; a close request runs the main component's close path.
#pragma once

#include "screen/MainComponent.h"

class MainWindow : public juce::DocumentWindow,
                   private juce::Timer
{
public:
    MainWindow();
    ~MainWindow() override = default;

    void closeButtonPressed() override;

private:
    void timerCallback() override;

    MainComponent* mainComponent = nullptr;   // owned by the window as its content
};

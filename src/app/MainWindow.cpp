#include "MainWindow.h"
#include "platform/WindowFrameHints.h"
#include "platform/WindowSizeHints.h"

MainWindow::MainWindow()
    : juce::DocumentWindow ("KVL-330 update program", juce::Colour (0xFFEAEAEA), 0, true)
{
    auto content = std::make_unique<MainComponent>();
    mainComponent = content.get();
    content->setSize (404, 126);
    setContentOwned (content.release(), true);
    setResizable (false, false);
    centreWithSize (getContentComponent()->getWidth() + 2,
                    getContentComponent()->getHeight() + getTitleBarHeight() + 2);
    setAlwaysOnTop (true);
    setUsingNativeTitleBar (true);

    if (auto* peer = getPeer())
        windowFrameHints::askForMoveOnlyFrame (peer->getNativeHandle());

    setVisible (true);

    // JUCE writes the size hints without their limits whenever it places the
    // window (on its own display connection, flushed at its own pace), which
    // lets a window manager resize it; they are put back on every change.
    if (auto* peer = getPeer())
        sizeHints = std::make_unique<WindowSizeHints> (peer->getNativeHandle(), peer->getBounds().getWidth(),
                                                    peer->getBounds().getHeight());

    // On the native window the title bar made: a close while the language
    // list is open would otherwise be dropped on Windows.
    if (auto* peer = getPeer())
        closePastMenus = std::make_unique<CloseRequestPastMenus> (peer->getNativeHandle());
}

void MainWindow::closeButtonPressed()
{
    mainComponent->requestClose();
}

bool MainWindow::closeWouldCutTransfer() const
{
    return mainComponent->closeWouldCutTransfer();
}

/*
 * Builds the control panel's guide card: a GuideDialog that starts on the view state's current
 * topic and is kept on it through a signal connection.
 */
#include "ui/guide/GuideColumn.h"

#include "ui/guide/GuideDialog.h"
#include "ui/panel/PanelContext.h"
#include "ui/panel/PanelViewState.h"

namespace ovistra::guide {

namespace {
constexpr double kImageHeight = 210;
}

panel::PanelCards::Factory guideColumnFactory() {
    return [](panel::PanelContext& context, QWidget* parent) -> QWidget* {
        panel::PanelViewState& view = context.view();
        auto* dialog =
            new GuideDialog(context.state(), view.guideTopic(),
                            QColor::fromRgbF(0.19f, 0.17f, 0.27f), Qt::white, kImageHeight, parent);
        // The dialog is the connection's context object, so destroying it also ends the updates.
        QObject::connect(&view, &panel::PanelViewState::guideTopicChanged, dialog,
                         [dialog, &view] { dialog->setTopicID(view.guideTopic()); });
        return dialog;
    };
}

}  // namespace ovistra::guide

import QtQuick 2.15
import QtQuick.Controls 2.15

// List-mode settings: the field spacing and the field width.
MySettingForm {
    id: root
    property var onOk: null
    property alias spacing: spacingBox.value
    property alias fieldWidth: widthBox.value
    title: qsTr("List Mode Settings")
    winSize: Qt.size(500, 400)
    onOkPressed: if (typeof onOk === "function") onOk(spacingBox.value, widthBox.value, root)
    onClosePressed: { close(); root.destroy() }

    Column {
        width: parent.width
        MySettingForm_Item {
            title: qsTr("Field spacing:")
            titleWidth: 120
            opItem: SpinBox { id: spacingBox; from: 0; to: 100; stepSize: 1; editable: true; value: imgmodel.fieldCspan; Accessible.name: qsTr("Field spacing") }
        }
        MySettingForm_Item {
            title: qsTr("Field width:")
            titleWidth: 120
            hasSepLine: false
            opItem: SpinBox { id: widthBox; from: 50; to: 1000; stepSize: 10; editable: true; value: imgmodel.fieldWidth; Accessible.name: qsTr("Field width") }
        }
    }
}

// The built-in message catalogue: twenty texts in twelve languages, each
// language's own name, its Windows language identifier and the font its texts
// are drawn in. Every list is indexed by the language index (English, French,
// German, Spanish, Italian, Dutch, Russian, Portuguese, Chinese (Simplified),
// Chinese (Traditional), Korean, Japanese). The source is UTF-8; keep every
// character as it is, look-alikes and oddities included.
#include "Catalogue.h"

namespace
{
juce::String utf8 (const char* text)
{
    return juce::String (juce::CharPointer_UTF8 (text));
}
}

const juce::String languageNameTable[numLanguages] =
{
    utf8 (u8"English"),    // English
    utf8 (u8"Français"),   // French
    utf8 (u8"Deutsch"),    // German
    utf8 (u8"Español"),    // Spanish
    utf8 (u8"Italiano"),   // Italian
    utf8 (u8"Nederlands"), // Dutch
    utf8 (u8"Русский"),    // Russian
    utf8 (u8"Português"),  // Portuguese
    utf8 (u8"简体中文"),       // Chinese (Simplified)
    utf8 (u8"繁體中文"),       // Chinese (Traditional)
    utf8 (u8"한국어"),        // Korean
    utf8 (u8"日本語")         // Japanese
};

const juce::String windowsFontTable[numLanguages] =
{
    "Verdana",    // English
    "Verdana",    // French
    "Verdana",    // German
    "Verdana",    // Spanish
    "Verdana",    // Italian
    "Verdana",    // Dutch
    "Verdana",    // Russian
    "Verdana",    // Portuguese
    "SimHei",     // Chinese (Simplified)
    "SimHei",     // Chinese (Traditional)
    "Batang",     // Korean
    "MS PGothic"  // Japanese
};

const int languageIds[numLanguages] =
{
    0x0409, // English
    0x040C, // French
    0x0407, // German
    0x040A, // Spanish
    0x0410, // Italian
    0x0413, // Dutch
    0x0419, // Russian
    0x0816, // Portuguese
    0x0804, // Chinese (Simplified)
    0x0404, // Chinese (Traditional)
    0x0412, // Korean
    0x0411  // Japanese
};

const juce::String textTables[numTexts][numLanguages] =
{
    // txtBlank
    { "", "", "", "", "", "", "", "", "", "", "", "" },

    // txtFamilyName
    { "KVL", "KVL", "KVL", "KVL", "KVL", "KVL", "KVL", "KVL", "KVL", "KVL", "KVL", "KVL" },

    // txtModelName
    { "KVL-330", "KVL-330", "KVL-330", "KVL-330", "KVL-330", "KVL-330",
      "KVL-330", "KVL-330", "KVL-330", "KVL-330", "KVL-330", "KVL-330" },

    // txtProgramTitle
    {
        utf8 (u8"Updater Program"), // English
        utf8 (u8"Programme de mise à jour"), // French
        utf8 (u8"Aktualisierungsprogramm"), // German
        utf8 (u8"Programa actualizador"), // Spanish
        utf8 (u8"Programma di aggiornamento"), // Italian
        utf8 (u8"Updateprogramma"), // Dutch
        utf8 (u8"Программа обновления"), // Russian
        utf8 (u8"Programa de Atualização"), // Portuguese
        utf8 (u8"升级程序"), // Chinese (Simplified)
        utf8 (u8"更新程式"), // Chinese (Traditional)
        utf8 (u8"업데이터 프로그램"), // Korean
        utf8 (u8"アップデートプログラム") // Japanese
    },

    // txtOk
    {
        utf8 (u8"OK"), // English
        utf8 (u8"OK"), // French
        utf8 (u8"OK"), // German
        utf8 (u8"Aceptar"), // Spanish
        utf8 (u8"OK"), // Italian
        utf8 (u8"Akkoord"), // Dutch
        utf8 (u8"\u041E\u041A"), // Russian (Cyrillic letters)
        utf8 (u8"OK"), // Portuguese
        utf8 (u8"确定"), // Chinese (Simplified)
        utf8 (u8"確定"), // Chinese (Traditional)
        utf8 (u8"OK"), // Korean
        utf8 (u8"OK") // Japanese
    },

    // txtStart
    {
        utf8 (u8"Start"), // English
        utf8 (u8"Démarrer"), // French
        utf8 (u8"Start"), // German
        utf8 (u8"Iniciar"), // Spanish
        utf8 (u8"Start"), // Italian
        utf8 (u8"Beginnen"), // Dutch
        utf8 (u8"Запустить"), // Russian
        utf8 (u8"Iniciar"), // Portuguese
        utf8 (u8"开始"), // Chinese (Simplified)
        utf8 (u8"開始"), // Chinese (Traditional)
        utf8 (u8"시작"), // Korean
        utf8 (u8"開始") // Japanese
    },

    // txtCancel
    {
        utf8 (u8"Cancel"), // English
        utf8 (u8"Annuler"), // French
        utf8 (u8"Abbrechen"), // German
        utf8 (u8"Cancelar"), // Spanish
        utf8 (u8"Annulla"), // Italian
        utf8 (u8"Annuleren"), // Dutch
        utf8 (u8"Отменить"), // Russian
        utf8 (u8"Cancelar"), // Portuguese
        utf8 (u8"取消"), // Chinese (Simplified)
        utf8 (u8"取消"), // Chinese (Traditional)
        utf8 (u8"취소"), // Korean
        utf8 (u8"キャンセル") // Japanese
    },

    // txtClose
    {
        utf8 (u8"Close"), // English
        utf8 (u8"Fermer"), // French
        utf8 (u8"Schließen"), // German
        utf8 (u8"Cerrar"), // Spanish
        utf8 (u8"Chiudi"), // Italian
        utf8 (u8"Sluiten"), // Dutch
        utf8 (u8"Закрыть"), // Russian
        utf8 (u8"Fechar"), // Portuguese
        utf8 (u8"关闭"), // Chinese (Simplified)
        utf8 (u8"關閉"), // Chinese (Traditional)
        utf8 (u8"닫기"), // Korean
        utf8 (u8"終了") // Japanese
    },

    // txtLanguageTitle
    {
        utf8 (u8"Language Selections"), // English
        utf8 (u8"Sélection de langue"), // French
        utf8 (u8"Sprachenwahl"), // German
        utf8 (u8"Selección de idiomas"), // Spanish
        utf8 (u8"Scelta della lingua"), // Italian
        utf8 (u8"Taalkeuze"), // Dutch
        utf8 (u8"Выбор языка"), // Russian
        utf8 (u8"Seleção do Idioma"), // Portuguese
        utf8 (u8"语言选择"), // Chinese (Simplified)
        utf8 (u8"語言選擇"), // Chinese (Traditional)
        utf8 (u8"언어"), // Korean
        utf8 (u8"言語の選択") // Japanese
    },

    // txtSelectLanguage
    {
        utf8 (u8"Please select a language."), // English
        utf8 (u8"Veuillez sélectionner une langue."), // French
        utf8 (u8"Bitte wählen Sie eine Sprache."), // German
        utf8 (u8"Seleccione un idioma."), // Spanish
        utf8 (u8"Scegli una lingua."), // Italian
        utf8 (u8"Kies een taal a.u.b."), // Dutch
        utf8 (u8"Пожалуйста, выберите язык."), // Russian
        utf8 (u8"Seleccione um idioma."), // Portuguese
        utf8 (u8"请选择一种语言。"), // Chinese (Simplified)
        utf8 (u8"請選擇語言。"), // Chinese (Traditional)
        utf8 (u8"언어를 선택하십시오."), // Korean
        utf8 (u8"ご使用になる言語を選択してください。") // Japanese
    },

    // txtUpdateFileError
    {
        utf8 (u8"There is an error in the update file."), // English
        utf8 (u8"Il y a une erreur dans le fichier de mise à jour."), // French
        utf8 (u8"Es gibt einen Fehler in der Aktualisierungsdatei."), // German
        utf8 (u8"Se ha producido un error en el archivo de actualización."), // Spanish
        utf8 (u8"Si è verificato un errore nel file di aggiornamento."), // Italian
        utf8 (u8"Er is een fout in het updatebestand."), // Dutch
        utf8 (u8"Ошибка в файле обновления."), // Russian
        utf8 (u8"Houve um erro no arquivo de atualização."), // Portuguese
        utf8 (u8"更新文件出错。"), // Chinese (Simplified)
        utf8 (u8"檔案更新時出現錯誤。"), // Chinese (Traditional)
        utf8 (u8"업데이트 파일에 오류가 있습니다."), // Korean
        utf8 (u8"更新ファイルにエラーがあります。") // Japanese
    },

    // txtNotConnected
    {
        utf8 (u8"Your %s is not connected."), // English
        utf8 (u8"Votre %s n'est pas connecté."), // French
        utf8 (u8"Ihr %s ist nicht angeschlossen."), // German
        utf8 (u8"Su %s no está conectado."), // Spanish
        utf8 (u8"Il %s non è collegato."), // Italian
        utf8 (u8"Uw %s is niet aangesloten."), // Dutch
        utf8 (u8"Устройство %s не подсоединено."), // Russian
        utf8 (u8"Seu %s não está conectado."), // Portuguese
        utf8 (u8"没有连接 %s。"), // Chinese (Simplified)
        utf8 (u8"未連接 %s。"), // Chinese (Traditional)
        utf8 (u8"%s가 연결되어 있지 않습니다."), // Korean
        utf8 (u8"%sが接続されていません。") // Japanese
    },

    // txtUpdateDescription
    {
        utf8 (u8"Updates the version of your %s firmware."), // English
        utf8 (u8"Met à jour la version du microprogramme de %s."), // French
        utf8 (u8"Aktualisiert die Version Ihrer %s Firmware."), // German
        utf8 (u8"Actualiza la versión del firmware del %s."), // Spanish
        utf8 (u8"Aggiorna la versione del firmware del %s."), // Italian
        utf8 (u8"Werkt uw %s firmware bij."), // Dutch
        utf8 (u8"Обновляет версию Вашего встроенного программного обеспечения %s."), // Russian
        utf8 (u8"Atualizar a versão do firmware do %s."), // Portuguese
        utf8 (u8"升级您的%s固件版本。"), // Chinese (Simplified)
        utf8 (u8"更新%s韌體的版本。"), // Chinese (Traditional)
        utf8 (u8"%s의 펌웨어 버전을 업데이트 합니다."), // Korean
        utf8 (u8"%sファームウェアのバージョンアップを行います。") // Japanese
    },

    // txtCurrentVersion
    {
        utf8 (u8"Current Version: Ver. %s.%02s"), // English
        utf8 (u8"Version actuelle: Ver. %s.%02s"), // French
        utf8 (u8"Gegenwärtige Version: Ver. %s.%02s"), // German
        utf8 (u8"Versión actual: Ver. %s.%02s"), // Spanish
        utf8 (u8"Versione attualmente installata: %s.%02s"), // Italian
        utf8 (u8"Huidige versie: Ver. %s.%02s"), // Dutch
        utf8 (u8"Настоящая версия: Версия %s.%02s"), // Russian
        utf8 (u8"Versão actual: Ver. %s.%02s"), // Portuguese
        utf8 (u8"当前版本: Ver. %s.%02s"), // Chinese (Simplified)
        utf8 (u8"目前版本: %s.%02s版"), // Chinese (Traditional)
        utf8 (u8"현재 버전: Ver. %s.%02s"), // Korean
        utf8 (u8"現在のバージョン: Ver%s.%02s") // Japanese
    },

    // txtUpdateVersion
    {
        utf8 (u8"Update Version: Ver. %s.%02s"), // English
        utf8 (u8"Version de mise à jour: Ver. %s.%02s"), // French
        utf8 (u8"Aktualisierte Version: Ver. %s.%02s"), // German
        utf8 (u8"Versión de actualización: Ver. %s.%02s"), // Spanish
        utf8 (u8"Versione aggiornata: %s.%02s"), // Italian
        utf8 (u8"Versie na de update: Ver. %s.%02s"), // Dutch
        utf8 (u8"Обновленная версия: Версия %s.%02s"), // Russian
        utf8 (u8"Actualizar versão: Ver. %s.%02s"), // Portuguese
        utf8 (u8"升级版本: Ver. %s.%02s"), // Chinese (Simplified)
        utf8 (u8"更新版本: %s.%02s版"), // Chinese (Traditional)
        utf8 (u8"업데이트 버전: Ver. %s.%02s"), // Korean
        utf8 (u8"更新バージョン: Ver%s.%02s") // Japanese
    },

    // txtUpdating
    {
        utf8 (u8"Updating your %s firmware."), // English
        utf8 (u8"Mise à jour du microprogramme de %s."), // French
        utf8 (u8"Ihre %s-Firmware wird aktualisiert."), // German
        utf8 (u8"Actualizando el firmware de su %s."), // Spanish
        utf8 (u8"Aggiornamento del firmware del %s in corso."), // Italian
        utf8 (u8"De firmware van uw %swordt bijgewerkt."), // Dutch (no space before "wordt")
        utf8 (u8"Обновление Вашего встроенного программного обеспечения %s."), // Russian
        utf8 (u8"Atualizando o firmware do seu% s."), // Portuguese ("% s" inserts no space)
        utf8 (u8"升级您的%s固件。"), // Chinese (Simplified)
        utf8 (u8"更新%s韌體。"), // Chinese (Traditional)
        utf8 (u8"%s의 펌웨어 업데이트 하기."), // Korean
        utf8 (u8"%sファームウェアのアップデートを実行中です。") // Japanese
    },

    // txtPleaseWait
    {
        utf8 (u8"Please wait for a few moments until the update process is complete."), // English
        utf8 (u8"Veuillez patienter un instant jusqu'à ce que le processus de mise à jour se termine."), // French
        utf8 (u8"Bitte warten Sie, bis die Aktualisierung abgeschlossen ist."), // German
        utf8 (u8"Espere unos segundos hasta que el proceso de actualización haya finalizado."), // Spanish
        utf8 (u8"Si prega di attendere alcuni istanti sino a quando il processo di aggiornamento si completa."), // Italian
        utf8 (u8"Wacht even tot het updateproces voltooid is."), // Dutch
        utf8 (u8"Пожалуйста, немного подождите завершения процесса обновления."), // Russian
        utf8 (u8"A executar a actualização. Aguarde até a actualização estar concluída."), // Portuguese
        utf8 (u8"请稍候，等待更新过程完成。"), // Chinese (Simplified)
        utf8 (u8"請等待片刻，直到更新程序完成。"), // Chinese (Traditional)
        utf8 (u8"업데이트가 끝나기까지 잠시만 기다리십시오."), // Korean
        utf8 (u8"アップデートが完了するまでしばらくお待ちください。") // Japanese
    },

    // txtUpdateComplete
    {
        utf8 (u8"The update of your version of the %s firmware is now complete."), // English
        utf8 (u8"La mise à jour du microprogramme de %s est maintenant terminée."), // French
        utf8 (u8"Die Aktualisierung der Version Ihrer %s Firmware ist jetzt abgeschlossen."), // German
        utf8 (u8"La actualización de la versión del firmware del %s ha finalizado."), // Spanish
        utf8 (u8"L'aggiornamento del %s è stato completato."), // Italian
        utf8 (u8"Het bijwerken van de firmware van uw %s is nu gereed."), // Dutch
        utf8 (u8"Обновление версии Вашего встроенного программного обеспечения %s завершено."), // Russian
        utf8 (u8"A versão foi actualizada."), // Portuguese
        utf8 (u8"现在已完成%s固件的版本升级。"), // Chinese (Simplified)
        utf8 (u8"現已完成%s韌體的版本更新作業。"), // Chinese (Traditional)
        utf8 (u8"버전 업데이트 되었습니다."), // Korean
        utf8 (u8"%sファームウェアのアップデートが完了しました。") // Japanese
    },

    // txtErrorOccurred
    {
        utf8 (u8"An error has occurred."), // English
        utf8 (u8"Une erreur s'est produite."), // French
        utf8 (u8"Ein Fehler ist aufgetreten."), // German
        utf8 (u8"Se ha producido un error."), // Spanish
        utf8 (u8"Si è verificato un errore."), // Italian
        utf8 (u8"Er is en fout opgetreden."), // Dutch
        utf8 (u8"Произошла ошибка."), // Russian
        utf8 (u8"Houve um erro."), // Portuguese
        utf8 (u8"出现错误。"), // Chinese (Simplified)
        utf8 (u8"發生錯誤。"), // Chinese (Traditional)
        utf8 (u8"오류가 발생했습니다."), // Korean
        utf8 (u8"エラーが発生しました。") // Japanese
    },

    // txtUpdateFailed
    {
        utf8 (u8"It was not possible to update the program."), // English
        utf8 (u8"La mise à jour du programme s'est révélé impossible."), // French
        utf8 (u8"Das Programm kann nicht aktualisiert werden."), // German
        utf8 (u8"No ha sido posible actualizar el programa."), // Spanish
        utf8 (u8"Non è stato possibile aggiornare il programma."), // Italian
        utf8 (u8"Het was niet mogelijk het programma te updaten."), // Dutch
        utf8 (u8"Было невозможно обновить программу."), // Russian
        utf8 (u8"Não é possível atualizar o programa."), // Portuguese
        utf8 (u8"无法更新程序。"), // Chinese (Simplified)
        utf8 (u8"不能更新程式。"), // Chinese (Traditional)
        utf8 (u8"프로그램을 업데이트 하지 못했습니다."), // Korean
        utf8 (u8"アップデートは行われませんでした。") // Japanese
    }
};

<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>Main</name>
    <message>
        <source>%1: a graphical display is needed, and none is set (DISPLAY, WAYLAND_DISPLAY).</source>
        <translation>%1: нужен графический дисплей, а он не задан (DISPLAY, WAYLAND_DISPLAY).</translation>
    </message>
    <message>
        <source>Port: %1</source>
        <translation>Порт: %1</translation>
    </message>
    <message>
        <source>Port: %1, %2</source>
        <translation>Порт: %1, %2</translation>
    </message>
    <message>
        <source>No reader answered.</source>
        <translation>Ни один считыватель не ответил.</translation>
    </message>
    <message>
        <source>No reader answered at address %1.</source>
        <translation>По адресу %1 ни один считыватель не ответил.</translation>
    </message>
    <message>
        <source>The program was asked to quit.</source>
        <translation>Программе было предложено завершиться.</translation>
    </message>
    <message>
        <source>The serial port setup was cancelled.</source>
        <translation>Настройка последовательного порта отменена.</translation>
    </message>
    <message>
        <source>A scan of every bus address found no reader.</source>
        <translation>Сканирование всех адресов шины не нашло ни одного считывателя.</translation>
    </message>
    <message>
        <source>The scan was aborted before a reader was found.</source>
        <translation>Сканирование прервано до того, как был найден считыватель.</translation>
    </message>
    <message>
        <source>The choice of reader was cancelled.</source>
        <translation>Выбор считывателя отменён.</translation>
    </message>
    <message>
        <source>Connection failed</source>
        <translation>Не удалось подключиться</translation>
    </message>
    <message>
        <source>No serial ports detected</source>
        <translation>Последовательные порты не обнаружены</translation>
    </message>
    <message>
        <source>A serial server on the network is reached with --device rfc2217://host:port or tcp://host:port.</source>
        <translation>Сетевой сервер последовательного порта указывается так: --device rfc2217://host:port или tcp://host:port.</translation>
    </message>
    <message>
        <source>Serial port %1 not found</source>
        <translation>Последовательный порт %1 не найден</translation>
    </message>
    <message>
        <source>Select a serial device:</source>
        <translation>Выберите последовательный порт:</translation>
    </message>
    <message>
        <source>Tagvane</source>
        <translation>Tagvane</translation>
    </message>
    <message>
        <source>Network Port…</source>
        <translation>Сетевой порт…</translation>
    </message>
    <message>
        <source>Network Port</source>
        <translation>Сетевой порт</translation>
    </message>
    <message>
        <source>Address of the serial server: rfc2217://HOST:PORT, or tcp://HOST:PORT when the server sends the bytes as they are.</source>
        <translation>Адрес сервера последовательных портов: rfc2217://ХОСТ:ПОРТ или tcp://ХОСТ:ПОРТ, если сервер передаёт байты как есть.</translation>
    </message>
    <message>
        <source>&amp;Open Without a Reader</source>
        <translation>&amp;Открыть без считывателя</translation>
    </message>
    <message>
        <source>E&amp;xit</source>
        <translation>В&amp;ыход</translation>
    </message>
    <message>
        <source>The window can open without a reader: scan the bus or find a lost reader from its Readers panel.</source>
        <translation>Окно можно открыть без считывателя: сканируйте шину или найдите потерянный считыватель на панели «Считыватели».</translation>
    </message>
</context>
<context>
    <name>RS485SetupDialog</name>
    <message>
        <source>0x</source>
        <translation>0x</translation>
    </message>
    <message>
        <source>1</source>
        <translation>1</translation>
    </message>
    <message>
        <source>1.5</source>
        <translation>1.5</translation>
    </message>
    <message>
        <source>2</source>
        <translation>2</translation>
    </message>
    <message>
        <source>Address</source>
        <translation>Адрес</translation>
    </message>
    <message>
        <source>Baudrate:</source>
        <translation>Скорость:</translation>
    </message>
    <message>
        <source>Connection:</source>
        <translation>Соединение:</translation>
    </message>
    <message>
        <source>Even</source>
        <translation>Чётная</translation>
    </message>
    <message>
        <source>None</source>
        <translation>Нет</translation>
    </message>
    <message>
        <source>Odd</source>
        <translation>Нечётная</translation>
    </message>
    <message>
        <source>Parity:</source>
        <translation>Чётность:</translation>
    </message>
    <message>
        <source>Scan All</source>
        <translation>Сканировать все</translation>
    </message>
    <message>
        <source>Serial Port Config</source>
        <translation>Настройка порта</translation>
    </message>
    <message>
        <source>Stop Bits:</source>
        <translation>Стоповые биты:</translation>
    </message>
</context>
<context>
    <name>TagvaneConfig</name>
    <message>
        <source>Keys cross the network unencrypted</source>
        <translation>Ключи передаются по сети незашифрованными</translation>
    </message>
    <message>
        <source>The device&apos;s reply lacks the values that were asked for</source>
        <translation>В ответе устройства нет запрошенных значений</translation>
    </message>
    <message>
        <source>Find Lost Reader</source>
        <translation>Поиск потерянного считывателя</translation>
    </message>
    <message>
        <source>Bus address of the reader (0x00 to 0xFE), or empty for every address:</source>
        <translation>Адрес считывателя на шине (от 0x00 до 0xFE) или пусто для всех адресов:</translation>
    </message>
    <message>
        <source>%1 is no bus address.</source>
        <translation>%1 не является адресом на шине.</translation>
    </message>
    <message>
        <source>No reader answered at any standard line</source>
        <translation>Ни один считыватель не ответил ни на одних стандартных параметрах линии</translation>
    </message>
    <message>
        <source>A reader answers at %1 on the line %2.</source>
        <translation>Считыватель отвечает по адресу %1 на линии %2.</translation>
    </message>
    <message>
        <source>Connect to it at that line?</source>
        <translation>Подключиться к нему с этими параметрами линии?</translation>
    </message>
    <message>
        <source>Compare</source>
        <translation>Сравнение</translation>
    </message>
    <message>
        <source>%1 to %2 bit/s</source>
        <translation>%1 на %2 бит/с</translation>
    </message>
    <message>
        <source>The write moves readers to a bit rate outside the standard list:</source>
        <translation>Запись переведёт считыватели на нестандартную скорость:</translation>
    </message>
    <message>
        <source>An adapter may not reach them at that rate. Write all the same?</source>
        <translation>Адаптер может не связаться с ними на этой скорости. Всё равно записать?</translation>
    </message>
    <message>
        <source>Compare with File</source>
        <translation>Сравнение с файлом</translation>
    </message>
    <message>
        <source>CSV files (*.csv)</source>
        <translation>Файлы CSV (*.csv)</translation>
    </message>
    <message>
        <source>JSON files (*.json)</source>
        <translation>Файлы JSON (*.json)</translation>
    </message>
    <message>
        <source>Export Report</source>
        <translation>Экспорт отчёта</translation>
    </message>
    <message>
        <source>%1 cannot be written.</source>
        <translation>Не удаётся записать %1.</translation>
    </message>
    <message>
        <source>Select the readers to write to in the Readers panel</source>
        <translation>Выберите считыватели для записи на панели «Считыватели»</translation>
    </message>
    <message>
        <source>%1: not written, it did not answer</source>
        <translation>%1: не записан, не ответил</translation>
    </message>
    <message>
        <source>%1: no changes</source>
        <translation>%1: без изменений</translation>
    </message>
    <message>
        <source>The form&apos;s configuration, each reader keeping its bus address</source>
        <translation>Конфигурация из формы; каждый считыватель сохраняет свой адрес на шине</translation>
    </message>
    <message>
        <source>%1, each reader keeping its bus address</source>
        <translation>%1; каждый считыватель сохраняет свой адрес на шине</translation>
    </message>
    <message>
        <source>the reader&apos;s connectivity reply cannot be read: %1</source>
        <translation>ответ считывателя о параметрах связи не удаётся прочитать: %1</translation>
    </message>
    <message>
        <source>No backup, so nothing was written: %1</source>
        <translation>Резервная копия не создана, поэтому ничего не записано: %1</translation>
    </message>
    <message>
        <source>Written to %1 of %2 readers</source>
        <translation>Записано считывателей: %1 из %2</translation>
    </message>
    <message>
        <source>No reader answers at %1</source>
        <translation>По адресу %1 не отвечает ни один считыватель</translation>
    </message>
    <message>
        <source>Discard them and read the reader at %1?</source>
        <translation>Отбросить их и прочитать считыватель по адресу %1?</translation>
    </message>
    <message>
        <source>Discard and Switch</source>
        <translation>Отбросить и переключиться</translation>
    </message>
    <message>
        <source>Another device already answers at %1. Two devices at one address garble each other's replies. Write all the same?</source>
        <translation>По адресу %1 уже отвечает другое устройство. Два устройства с одним адресом искажают ответы друг друга. Всё равно записать?</translation>
    </message>
    <message>
        <source>Another device already answers at %1.</source>
        <translation>По адресу %1 уже отвечает другое устройство.</translation>
    </message>
    <message>
        <source>The format line holds a control character (U+%1), which the reader would send with every card. Remove it.</source>
        <translation>Строка формата содержит управляющий символ (U+%1), который считыватель отправлял бы с каждой картой. Удалите его.</translation>
    </message>
    <message>
        <source>Not taken from the file:</source>
        <translation>Не взято из файла:</translation>
    </message>
    <message>
        <source>keys.plusKey: this reader did not report a Plus key</source>
        <translation>keys.plusKey: этот считыватель не сообщил ключ Mifare Plus</translation>
    </message>
    <message>
        <source>keys.ultralightKey: this reader did not report an Ultralight/NTAG key</source>
        <translation>keys.ultralightKey: этот считыватель не сообщил ключ Ultralight/NTAG</translation>
    </message>
    <message>
        <source>Open Configuration...</source>
        <translation>Открыть конфигурацию...</translation>
    </message>
    <message>
        <source>Save Configuration As...</source>
        <translation>Сохранить конфигурацию как...</translation>
    </message>
    <message>
        <source>Open Recent</source>
        <translation>Недавние файлы</translation>
    </message>
    <message>
        <source>Open Configuration</source>
        <translation>Открыть конфигурацию</translation>
    </message>
    <message>
        <source>Save Configuration As</source>
        <translation>Сохранить конфигурацию как</translation>
    </message>
    <message>
        <source>Configuration opened; press Write to send it to the reader</source>
        <translation>Конфигурация открыта; нажмите «Записать», чтобы передать её считывателю</translation>
    </message>
    <message>
        <source>Configuration saved</source>
        <translation>Конфигурация сохранена</translation>
    </message>
    <message>
        <source>Reader configurations (*.json)</source>
        <translation>Конфигурации считывателя (*.json)</translation>
    </message>
    <message>
        <source>All files (*)</source>
        <translation>Все файлы (*)</translation>
    </message>
    <message>
        <source>This file sets the reader's bus address to %1.</source>
        <translation>Этот файл задаёт считывателю адрес на шине %1.</translation>
    </message>
    <message>
        <source>The reader answers at %1 now. Open the file all the same?</source>
        <translation>Сейчас считыватель отвечает по адресу %1. Всё равно открыть файл?</translation>
    </message>
    <message>
        <source>Some fields hold changes that have not been written to the reader.</source>
        <translation>В некоторых полях есть изменения, не записанные в считыватель.</translation>
    </message>
    <message>
        <source>Write them to the reader before closing?</source>
        <translation>Записать их в считыватель перед закрытием?</translation>
    </message>
    <message>
        <source>Serial link: %1</source>
        <translation>Последовательный канал: %1</translation>
    </message>
    <message>
        <source>The serial adapter was disconnected</source>
        <translation>Последовательный адаптер отключён</translation>
    </message>
    <message>
        <source>The form keeps its values. Plug the adapter in again and reconnect, or exit.</source>
        <translation>Значения в форме сохранены. Подключите адаптер снова и переподключитесь или выйдите.</translation>
    </message>
    <message>
        <source>Reconnect</source>
        <translation>Переподключиться</translation>
    </message>
    <message>
        <source>Reconnected</source>
        <translation>Подключение восстановлено</translation>
    </message>
    <message>
        <source>%1 cannot be opened yet. Plug the adapter in again and retry.</source>
        <translation>%1 пока не удаётся открыть. Подключите адаптер снова и повторите попытку.</translation>
    </message>
    <message>
        <source>...</source>
        <translation>...</translation>
    </message>
    <message>
        <source>0x</source>
        <translation>0x</translation>
    </message>
    <message>
        <source>1</source>
        <translation>1</translation>
    </message>
    <message>
        <source>1.5</source>
        <translation>1.5</translation>
    </message>
    <message>
        <source>2</source>
        <translation>2</translation>
    </message>
    <message>
        <source>A</source>
        <translation>A</translation>
    </message>
    <message>
        <source>Abort</source>
        <translation>Прервать</translation>
    </message>
    <message>
        <source>About</source>
        <translation>О программе</translation>
    </message>
    <message>
        <source>Address:</source>
        <translation>Адрес:</translation>
    </message>
    <message>
        <source>Applying...</source>
        <translation>Применение...</translation>
    </message>
    <message>
        <source>Are you sure?</source>
        <translation>Вы уверены?</translation>
    </message>
    <message>
        <source>B</source>
        <translation>B</translation>
    </message>
    <message>
        <source>Baudrate:</source>
        <translation>Скорость:</translation>
    </message>
    <message>
        <source>Buzzer</source>
        <translation>Зуммер</translation>
    </message>
    <message>
        <source>Change Language</source>
        <translation>Сменить язык</translation>
    </message>
    <message>
        <source>Classic Key</source>
        <translation>Ключ Mifare Classic</translation>
    </message>
    <message>
        <source>Config read</source>
        <translation>Конфигурация прочитана</translation>
    </message>
    <message>
        <source>Config written</source>
        <translation>Конфигурация записана</translation>
    </message>
    <message>
        <source>Connecting</source>
        <translation>Подключение</translation>
    </message>
    <message>
        <source>Connectivity</source>
        <translation>Связь</translation>
    </message>
    <message>
        <source>Connectivity Parameters</source>
        <translation>Параметры связи</translation>
    </message>
    <message>
        <source>Developed by: Kestova LLC</source>
        <translation>Разработчик: Kestova LLC</translation>
    </message>
    <message>
        <source>Device</source>
        <translation>Устройство</translation>
    </message>
    <message>
        <source>Device Selection</source>
        <translation>Выбор устройства</translation>
    </message>
    <message>
        <source>Device communication error</source>
        <translation>Ошибка связи с устройством</translation>
    </message>
    <message>
        <source>Device:</source>
        <translation>Устройство:</translation>
    </message>
    <message>
        <source>Enabled after POR</source>
        <translation>Включено после сброса питания</translation>
    </message>
    <message>
        <source>English</source>
        <translation>Английский</translation>
    </message>
    <message>
        <source>Even</source>
        <translation>Чётная</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>Выход</translation>
    </message>
    <message>
        <source>File</source>
        <translation>Файл</translation>
    </message>
    <message>
        <source>Firmware Upgrade</source>
        <translation>Обновление прошивки</translation>
    </message>
    <message>
        <source>Format:</source>
        <translation>Формат:</translation>
    </message>
    <message>
        <source>Gain:</source>
        <translation>Усиление:</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>Справка</translation>
    </message>
    <message>
        <source>Interval:</source>
        <translation>Интервал:</translation>
    </message>
    <message>
        <source>Kestova RFID Configuration Utility v%1 (RS-485)</source>
        <translation>Утилита настройки Kestova RFID (RS-485), версия %1</translation>
    </message>
    <message>
        <source>LED</source>
        <translation>Светодиод</translation>
    </message>
    <message>
        <source>New connectivity values (addres, baudrate, etc) will be applied only after a device reset</source>
        <translation>Новые параметры связи (адрес, скорость и т. д.) вступят в силу только после перезагрузки устройства</translation>
    </message>
    <message>
        <source>None</source>
        <translation>Нет</translation>
    </message>
    <message>
        <source>Odd</source>
        <translation>Нечётная</translation>
    </message>
    <message>
        <source>Output</source>
        <translation>Вывод</translation>
    </message>
    <message>
        <source>Output Format</source>
        <translation>Формат вывода</translation>
    </message>
    <message>
        <source>Parity:</source>
        <translation>Чётность:</translation>
    </message>
    <message>
        <source>Please consult the manual and the update repository before applying a firmware update.</source>
        <translation>Перед обновлением прошивки ознакомьтесь с руководством и хранилищем обновлений.</translation>
    </message>
    <message>
        <source>Please restart the application to apply the selected language</source>
        <translation>Перезапустите приложение, чтобы применить выбранный язык</translation>
    </message>
    <message>
        <source>Plus Key</source>
        <translation>Ключ Mifare Plus</translation>
    </message>
    <message>
        <source>Read</source>
        <translation>Прочитать</translation>
    </message>
    <message>
        <source>Reading config</source>
        <translation>Чтение конфигурации</translation>
    </message>
    <message>
        <source>Russian</source>
        <translation>Русский</translation>
    </message>
    <message>
        <source>Scanning</source>
        <translation>Сканирование</translation>
    </message>
    <message>
        <source>Scanning (found %1)</source>
        <translation>Сканирование (найдено %1)</translation>
    </message>
    <message>
        <source>Stop bits:</source>
        <translation>Стоповые биты:</translation>
    </message>
    <message>
        <source>Tagvane</source>
        <translation>Tagvane</translation>
    </message>
    <message>
        <source>TagvaneCfg</source>
        <translation>TagvaneCfg</translation>
    </message>
    <message>
        <source>TagvaneCfg v%1</source>
        <translation>TagvaneCfg v%1</translation>
    </message>
    <message>
        <source>TagvaneConfig</source>
        <translation>TagvaneConfig</translation>
    </message>
    <message>
        <source>The device is not responding</source>
        <translation>Устройство не отвечает</translation>
    </message>
    <message>
        <source>The device reported an invalid/unrecognized config. Please update the firmware and/or this software</source>
        <translation>Устройство сообщило неверную или нераспознанную конфигурацию. Обновите прошивку и/или эту программу</translation>
    </message>
    <message>
        <source>The format line is too long. Maximum allowed length is 32 characters.</source>
        <translation>Строка формата слишком длинная. Наибольшая допустимая длина — 32 символа.</translation>
    </message>
    <message>
        <source>Timeout:</source>
        <translation>Тайм-аут:</translation>
    </message>
    <message>
        <source>Ultralight/NTAG Key</source>
        <translation>Ключ Ultralight/NTAG</translation>
    </message>
    <message>
        <source>Uses:</source>
        <translation>Использует:</translation>
    </message>
    <message>
        <source>View</source>
        <translation>Вид</translation>
    </message>
    <message>
        <source>Write</source>
        <translation>Записать</translation>
    </message>
    <message>
        <source>Writing config...</source>
        <translation>Запись конфигурации...</translation>
    </message>
    <message>
        <source>Writing keys...</source>
        <translation>Запись ключей...</translation>
    </message>
    <message>
        <source>Writing parameters...</source>
        <translation>Запись параметров...</translation>
    </message>
    <message>
        <source>ms</source>
        <translation>мс</translation>
    </message>
    <message>
        <source>Commission New Readers...</source>
        <translation>Ввод новых считывателей в эксплуатацию...</translation>
    </message>
    <message>
        <source>The form's configuration</source>
        <translation>Конфигурация из формы</translation>
    </message>
    <message>
        <source>Connect the next reader</source>
        <translation>Подключите следующий считыватель</translation>
    </message>
    <message>
        <source>Power-cycle the reader now</source>
        <translation>Выключите и снова включите питание считывателя</translation>
    </message>
    <message>
        <source>Commission</source>
        <translation>Ввод в эксплуатацию</translation>
    </message>
    <message>
        <source>All readers commissioned</source>
        <translation>Все считыватели введены в эксплуатацию</translation>
    </message>
    <message>
        <source>Not all readers were commissioned</source>
        <translation>Не все считыватели введены в эксплуатацию</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>%1: commissioned, answers at %2</source>
        <translation>%1: введён в эксплуатацию, отвечает на линии %2</translation>
    </message>
    <message>
        <source>%1 could not be opened again at %2: the port is closed.</source>
        <translation>Не удалось снова открыть %1 с параметрами %2: порт закрыт.</translation>
    </message>
    <message>
        <source>No reader answered at any standard line the port took; the lines it refused were skipped (%1): %2</source>
        <translation>Ни один считыватель не ответил на стандартных параметрах линии, принятых портом; отклонённые им параметры пропущены (%1): %2</translation>
    </message>
    <message>
        <source>the adapter echoes what it sends</source>
        <translation>адаптер возвращает эхо того, что отправляет</translation>
    </message>
    <message>
        <source>Opening %1 was cancelled.</source>
        <translation>Открытие %1 отменено.</translation>
    </message>
    <message>
        <source>The reader at %1 is handed over to its boot loader.</source>
        <translation>Считыватель по адресу %1 будет передан загрузчику.</translation>
    </message>
    <message>
        <source>No answer from %1</source>
        <translation>Нет ответа от %1</translation>
    </message>
    <message>
        <source>Error from %1</source>
        <translation>Ошибка от %1</translation>
    </message>
    <message>
        <source>Write and Read</source>
        <translation>Записать и прочитать</translation>
    </message>
    <message>
        <source>Discard and Read</source>
        <translation>Отбросить и прочитать</translation>
    </message>
    <message>
        <source>Write and Switch</source>
        <translation>Записать и переключиться</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message>
        <source>Discard</source>
        <translation>Отбросить</translation>
    </message>
    <message>
        <source>The read replaces them with the reader&apos;s values.</source>
        <translation>Чтение заменит их значениями считывателя.</translation>
    </message>
    <message>
        <source>Write them first, or discard them and read the reader at %1?</source>
        <translation>Сначала записать их или отбросить и прочитать считыватель по адресу %1?</translation>
    </message>
    <message>
        <source>Config read; not reported by the reader: %1 (not written back unless edited)</source>
        <translation>Конфигурация прочитана; считыватель не сообщил: %1 (не записывается обратно, пока не изменено)</translation>
    </message>
    <message>
        <source>Config written; %1</source>
        <translation>Конфигурация записана; %1</translation>
    </message>
    <message>
        <source>not reported by the reader, so not written: %1</source>
        <translation>не сообщено считывателем, поэтому не записано: %1</translation>
    </message>
    <message>
        <source>connectivity</source>
        <translation>параметры связи</translation>
    </message>
    <message>
        <source>buzzer</source>
        <translation>зуммер</translation>
    </message>
    <message>
        <source>gain</source>
        <translation>усиление</translation>
    </message>
    <message>
        <source>scan interval</source>
        <translation>интервал сканирования</translation>
    </message>
    <message>
        <source>scan on power-up</source>
        <translation>сканирование при включении</translation>
    </message>
    <message>
        <source>Classic key</source>
        <translation>ключ Classic</translation>
    </message>
    <message>
        <source>format line</source>
        <translation>строка формата</translation>
    </message>
    <message>
        <source>Line set by the serial server</source>
        <translation>Линию задаёт последовательный сервер</translation>
    </message>
    <message>
        <source>server&apos;s line</source>
        <translation>линия сервера</translation>
    </message>
    <message>
        <source>none</source>
        <translation>нет</translation>
    </message>
    <message>
        <source>The write was cut off. Written: %1. Cut off on its way: %2. Not sent: %3.</source>
        <translation>Запись прервана. Записано: %1. Прервано в пути: %2. Не отправлено: %3.</translation>
    </message>
    <message>
        <source>The connection to the serial server %1 was lost</source>
        <translation>Соединение с последовательным сервером %1 потеряно</translation>
    </message>
    <message>
        <source>The form keeps its values. Reconnect once the serial server can be reached again, or exit.</source>
        <translation>Форма сохраняет свои значения. Переподключитесь, когда последовательный сервер снова будет доступен, или выйдите.</translation>
    </message>
    <message>
        <source>No reader connected: scan the bus or find a lost reader in the Readers panel</source>
        <translation>Считыватель не подключён: сканируйте шину или найдите потерянный считыватель на панели «Считыватели»</translation>
    </message>
    <message>
        <source>No reader connected</source>
        <translation>Считыватель не подключён</translation>
    </message>
</context>
<context>
    <name>UARTCommunicator</name>
    <message>
        <source>Invalid address %1</source>
        <translation>Недопустимый адрес %1</translation>
    </message>
    <message>
        <source>Invalid baudrate %1</source>
        <translation>Недопустимая скорость %1</translation>
    </message>
    <message>
        <source>Invalid parity value %1</source>
        <translation>Недопустимое значение чётности %1</translation>
    </message>
    <message>
        <source>Invalid stop bits value %1</source>
        <translation>Недопустимое число стоповых битов %1</translation>
    </message>
    <message>
        <source>item %1 is empty</source>
        <translation>элемент %1 пуст</translation>
    </message>
    <message>
        <source>item %1, &quot;%2&quot;, is not an address from 0 to %3 or a rising range such as 1-10</source>
        <translation>элемент %1, «%2», — не адрес от 0 до %3 и не возрастающий диапазон вида 1-10</translation>
    </message>
    <message>
        <source>Invalid address list &quot;%1&quot;: %2</source>
        <translation>Недопустимый список адресов «%1»: %2</translation>
    </message>
    <message>
        <source>%1 is a raw TCP port: the line settings cannot be set from here and stay as the serial server has them.</source>
        <translation>%1 — порт TCP без управления линией: параметры линии отсюда не задать, они остаются такими, как настроены на сервере.</translation>
    </message>
    <message>
        <source>Warning: %1 is not encrypted; the keys cross the network readable by anyone on the way.</source>
        <translation>Внимание: соединение %1 не шифруется; ключи передаются по сети открыто, их может прочитать любой на пути.</translation>
    </message>
    <message>
        <source>%1 did not take the line speed %2.</source>
        <translation>%1 не принял скорость линии %2.</translation>
    </message>
</context>
<context>
    <name>PortDiagnosis</name>
    <message>
        <source>There is no device %1: check that the adapter is plugged in and that the name is right.</source>
        <translation>Устройства %1 нет: проверьте, что адаптер подключён и имя указано верно.</translation>
    </message>
    <message>
        <source>%1 is not a serial device.</source>
        <translation>%1 не является последовательным устройством.</translation>
    </message>
    <message>
        <source>%1 is in use by another program: %2 (process %3).</source>
        <translation>%1 занят другой программой: %2 (процесс %3).</translation>
    </message>
    <message>
        <source>%1 is in use by another program (process %2).</source>
        <translation>%1 занят другой программой (процесс %2).</translation>
    </message>
    <message>
        <source>%1 is in use by another program.</source>
        <translation>%1 занят другой программой.</translation>
    </message>
    <message>
        <source>Permission denied: you may not read and write %1.</source>
        <translation>Доступ запрещён: у вас нет прав на чтение и запись %1.</translation>
    </message>
    <message>
        <source>Permission denied: %1 belongs to the group &quot;%2&quot;. You are a member, but this session started before you joined: log out and in again.</source>
        <translation>Доступ запрещён: %1 принадлежит группе «%2». Вы в ней состоите, но этот сеанс начат до вступления в группу: выйдите из системы и войдите снова.</translation>
    </message>
    <message>
        <source>Permission denied: %1 belongs to the group &quot;%2&quot;, which you are not in. Join it with:
sudo usermod -aG %2 $USER
then log out and in again.</source>
        <translation>Доступ запрещён: %1 принадлежит группе «%2», в которой вас нет. Вступите в неё командой:
sudo usermod -aG %2 $USER
затем выйдите из системы и войдите снова.</translation>
    </message>
    <message>
        <source>The system does not list %1 as a serial port.</source>
        <translation>Система не числит %1 среди последовательных портов.</translation>
    </message>
    <message>
        <source>%1 does not accept these line settings.</source>
        <translation>%1 не принимает эти параметры линии.</translation>
    </message>
    <message>
        <source>%1 could not be opened.</source>
        <translation>Не удалось открыть %1.</translation>
    </message>
    <message>
        <source>%1 is already open in this program (process %2).</source>
        <translation>%1 уже открыт в этой программе (процесс %2).</translation>
    </message>
    <message>
        <source>%1 is already open in this program: %2 (process %3).</source>
        <translation>%1 уже открыт в этой программе: %2 (процесс %3).</translation>
    </message>
</context>
<context>
    <name>ConfigurationFile</name>
    <message>
        <source>the file is read-only; it was not replaced</source>
        <translation>файл доступен только для чтения; он не заменён</translation>
    </message>
    <message>
        <source>the file is empty</source>
        <translation>файл пуст</translation>
    </message>
    <message>
        <source>%1: given more than once</source>
        <translation>%1: указано более одного раза</translation>
    </message>
    <message>
        <source>holds a control character (%1)</source>
        <translation>содержит управляющий символ (%1)</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>unknown field</source>
        <translation>неизвестное поле</translation>
    </message>
    <message>
        <source>missing</source>
        <translation>отсутствует</translation>
    </message>
    <message>
        <source>out of range, must be %1 to %2</source>
        <translation>вне диапазона, должно быть от %1 до %2</translation>
    </message>
    <message>
        <source>must be a whole number</source>
        <translation>должно быть целым числом</translation>
    </message>
    <message>
        <source>must be true or false</source>
        <translation>должно быть true или false</translation>
    </message>
    <message>
        <source>must be text</source>
        <translation>должно быть текстом</translation>
    </message>
    <message>
        <source>unknown value &quot;%1&quot;, must be one of %2</source>
        <translation>неизвестное значение «%1», допустимо одно из: %2</translation>
    </message>
    <message>
        <source>must hold hexadecimal digits only</source>
        <translation>должно содержать только шестнадцатеричные цифры</translation>
    </message>
    <message>
        <source>must be %1 hexadecimal digits, not %2</source>
        <translation>должно быть %1 шестнадцатеричных цифр, а не %2</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is not an address, write a decimal number or 0x and hexadecimal digits</source>
        <translation>«%1» не является адресом: укажите десятичное число или 0x и шестнадцатеричные цифры</translation>
    </message>
    <message>
        <source>must be a whole number or text such as &quot;0x5F&quot;</source>
        <translation>должно быть целым числом или текстом вида «0x5F»</translation>
    </message>
    <message>
        <source>must be one of %1</source>
        <translation>допустимо одно из: %1</translation>
    </message>
    <message>
        <source>holds a character outside Latin-1 (%1)</source>
        <translation>содержит символ вне Latin-1 (%1)</translation>
    </message>
    <message>
        <source>holds a line break or a NUL character</source>
        <translation>содержит перевод строки или символ NUL</translation>
    </message>
    <message>
        <source>longer than %1 characters</source>
        <translation>длиннее %1 символов</translation>
    </message>
    <message>
        <source>must be an object</source>
        <translation>должно быть объектом</translation>
    </message>
    <message>
        <source>not a reader configuration file, expected &quot;%1&quot;</source>
        <translation>это не файл конфигурации считывателя, ожидалось «%1»</translation>
    </message>
    <message>
        <source>must be a whole number from 1</source>
        <translation>должно быть целым числом не меньше 1</translation>
    </message>
    <message>
        <source>the file is of version %1, this program reads up to version %2</source>
        <translation>файл версии %1, а программа читает версии не выше %2</translation>
    </message>
    <message>
        <source>not a regular file</source>
        <translation>не обычный файл</translation>
    </message>
    <message>
        <source>not a regular file; it was not replaced</source>
        <translation>не обычный файл; он не заменён</translation>
    </message>
    <message>
        <source>larger than %1 KiB, not a configuration file</source>
        <translation>больше %1 КиБ, это не файл конфигурации</translation>
    </message>
    <message>
        <source>not valid JSON: %1 at byte %2</source>
        <translation>недопустимый JSON: %1 в байте %2</translation>
    </message>
    <message>
        <source>the file does not hold a JSON object</source>
        <translation>файл не содержит объекта JSON</translation>
    </message>
    <message>
        <source>not a file name</source>
        <translation>это не имя файла</translation>
    </message>
    <message>
        <source>cannot save: %1</source>
        <translation>не удаётся сохранить: %1</translation>
    </message>
</context>
<context>
    <name>FieldMarks</name>
    <message>
        <source>on</source>
        <translation>вкл.</translation>
    </message>
    <message>
        <source>off</source>
        <translation>выкл.</translation>
    </message>
    <message>
        <source>Differs from the reader</source>
        <translation>Отличается от значения в считывателе</translation>
    </message>
    <message>
        <source>Reader: %1</source>
        <translation>В считывателе: %1</translation>
    </message>
    <message>
        <source>Not reported by the reader</source>
        <translation>Не сообщено считывателем</translation>
    </message>
</context>
<context>
    <name>SaveConfigurationDialog</name>
    <message>
        <source>%1 is read-only and is not replaced. Choose another name.</source>
        <translation>%1 доступен только для чтения и не будет заменён. Выберите другое имя.</translation>
    </message>
    <message>
        <source>Save Configuration As</source>
        <translation>Сохранить конфигурацию как</translation>
    </message>
    <message>
        <source>Reader configurations (*.json)</source>
        <translation>Конфигурации считывателя (*.json)</translation>
    </message>
    <message>
        <source>All files (*)</source>
        <translation>Все файлы (*)</translation>
    </message>
    <message>
        <source>Include keys</source>
        <translation>Включить ключи</translation>
    </message>
    <message>
        <source>The file is then readable by you alone</source>
        <translation>Тогда файл сможете прочитать только вы</translation>
    </message>
</context>
<context>
    <name>BusMonitor</name>
    <message numerus="yes">
        <source>The latest %n frames are kept; older ones are dropped.</source>
        <translation>
            <numerusform>Хранится последний %n кадр; более старые отбрасываются.</numerusform>
            <numerusform>Хранятся последние %n кадра; более старые отбрасываются.</numerusform>
            <numerusform>Хранятся последние %n кадров; более старые отбрасываются.</numerusform>
        </translation>
    </message>
    <message>
        <source>Bus Monitor</source>
        <translation>Монитор шины</translation>
    </message>
    <message>
        <source>&amp;Pause</source>
        <translation>&amp;Пауза</translation>
    </message>
    <message>
        <source>Frames that arrive while paused are not kept; only their number is shown.</source>
        <translation>Кадры, пришедшие во время паузы, не сохраняются; показывается только их число.</translation>
    </message>
    <message>
        <source>C&amp;lear</source>
        <translation>&amp;Очистить</translation>
    </message>
    <message>
        <source>Save &amp;As...</source>
        <translation>Сохранить &amp;как...</translation>
    </message>
    <message>
        <source>Saves the table as plain text, keys as shown.</source>
        <translation>Сохраняет таблицу как простой текст; ключи — так, как показаны.</translation>
    </message>
    <message>
        <source>Show &amp;keys</source>
        <translation>Показывать &amp;ключи</translation>
    </message>
    <message>
        <source>Shows key values in the table and in saved text, until the program ends.</source>
        <translation>Показывает значения ключей в таблице и в сохранённом тексте до завершения программы.</translation>
    </message>
    <message>
        <source>Bus traffic</source>
        <translation>Обмен по шине</translation>
    </message>
    <message>
        <source>Frames: %1</source>
        <translation>Кадров: %1</translation>
    </message>
    <message>
        <source>not kept while paused: %1</source>
        <translation>не сохранено во время паузы: %1</translation>
    </message>
    <message>
        <source>Save Bus Traffic</source>
        <translation>Сохранить обмен по шине</translation>
    </message>
    <message>
        <source>Text files (*.txt);;All files (*)</source>
        <translation>Текстовые файлы (*.txt);;Все файлы (*)</translation>
    </message>
    <message>
        <source>The traffic could not be saved to %1: %2</source>
        <translation>Не удалось сохранить обмен в %1: %2</translation>
    </message>
</context>
<context>
    <name>FrameText</name>
    <message>
        <source>set aside</source>
        <translation>отложен</translation>
    </message>
    <message>
        <source>Address</source>
        <translation>Адрес</translation>
    </message>
    <message>
        <source>Time (ms)</source>
        <translation>Время (мс)</translation>
    </message>
    <message>
        <source>Direction</source>
        <translation>Направление</translation>
    </message>
    <message>
        <source>Length</source>
        <translation>Длина</translation>
    </message>
    <message>
        <source>Sum</source>
        <translation>Сумма</translation>
    </message>
    <message>
        <source>Hex</source>
        <translation>Hex</translation>
    </message>
    <message>
        <source>Text</source>
        <translation>Текст</translation>
    </message>
    <message>
        <source>Sent</source>
        <translation>Отправлен</translation>
    </message>
    <message>
        <source>Received</source>
        <translation>Принят</translation>
    </message>
    <message>
        <source>good</source>
        <translation>верна</translation>
    </message>
    <message>
        <source>bad</source>
        <translation>неверна</translation>
    </message>
    <message>
        <source>junk</source>
        <translation>мусор</translation>
    </message>
</context>
<context>
    <name>NetworkPort</name>
    <message>
        <source>%1 is not a network port: use rfc2217://HOST:PORT or tcp://HOST:PORT.</source>
        <translation>%1 не является сетевым портом: укажите rfc2217://ХОСТ:ПОРТ или tcp://ХОСТ:ПОРТ.</translation>
    </message>
    <message>
        <source>%1: the TCP port must be a number from 1 to 65535.</source>
        <translation>%1: порт TCP должен быть числом от 1 до 65535.</translation>
    </message>
    <message>
        <source>%1: the host is missing or not a valid name or address (an IPv6 address goes in brackets).</source>
        <translation>%1: хост не указан или не является допустимым именем или адресом (адрес IPv6 записывается в квадратных скобках).</translation>
    </message>
</context>
<context>
    <name>LinkTransport</name>
    <message>
        <source>Opening %1 was cancelled.</source>
        <translation>Открытие %1 отменено.</translation>
    </message>
</context>
<context>
    <name>PortOpener</name>
    <message>
        <source>Opening %1</source>
        <translation>Открытие %1</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
</context>
<context>
    <name>NetworkTransport</name>
    <message>
        <source>%1 is a network port: it is opened by signals, never by waiting for it.</source>
        <translation>%1 — сетевой порт: он открывается по сигналам, без ожидания.</translation>
    </message>
    <message>
        <source>%1 did not agree to control the serial line (RFC 2217). If the server sends the bytes as they are, name the port tcp://%2:%3.</source>
        <translation>%1 не согласился управлять последовательной линией (RFC 2217). Если сервер передаёт байты как есть, укажите порт tcp://%2:%3.</translation>
    </message>
    <message>
        <source>%1 speaks Telnet, as an RFC 2217 port does: name it %2.</source>
        <translation>%1 отвечает по протоколу Telnet, как порт RFC 2217: укажите его как %2.</translation>
    </message>
    <message>
        <source>The serial server %1 did not take the line settings %2.</source>
        <translation>Сервер последовательных портов %1 не принял параметры линии %2.</translation>
    </message>
    <message>
        <source>The serial server %1 did not take the line speed %2: it answered %3.</source>
        <translation>Сервер последовательных портов %1 не принял скорость линии %2: он ответил %3.</translation>
    </message>
    <message>
        <source>The serial server %1 did not take the line speed %2: it did not answer.</source>
        <translation>Сервер последовательных портов %1 не принял скорость линии %2: он не ответил.</translation>
    </message>
    <message>
        <source>The serial server %1 did not take the line settings %2: it answered the speed %3.</source>
        <translation>Сервер последовательных портов %1 не принял параметры линии %2: он ответил скоростью %3.</translation>
    </message>
    <message>
        <source>Host %1 not found.</source>
        <translation>Хост %1 не найден.</translation>
    </message>
    <message>
        <source>%1 refused the connection: no serial server listens on TCP port %2 there.</source>
        <translation>%1 отклонил соединение: на порту TCP %2 там нет сервера последовательных портов.</translation>
    </message>
    <message>
        <source>%1 did not answer in time.</source>
        <translation>%1 не ответил вовремя.</translation>
    </message>
    <message>
        <source>The serial server %1 closed the connection. Another client may hold this port: a serial server lets one client at a time use a port.</source>
        <translation>Сервер последовательных портов %1 закрыл соединение. Возможно, порт занят другим клиентом: сервер допускает к порту только одного клиента за раз.</translation>
    </message>
    <message>
        <source>Cannot connect to %1: %2</source>
        <translation>Не удаётся подключиться к %1: %2</translation>
    </message>
</context>
<context>
    <name>ReadersDock</name>
    <message>
        <source>%p% — %1</source>
        <translation>%p% — %1</translation>
    </message>
    <message>
        <source>Find Lost Reader...</source>
        <translation>Найти потерянный считыватель...</translation>
    </message>
    <message>
        <source>Compare with File...</source>
        <translation>Сравнить с файлом...</translation>
    </message>
    <message>
        <source>Export Report...</source>
        <translation>Экспорт отчёта...</translation>
    </message>
    <message>
        <source>Matches</source>
        <translation>Совпадает</translation>
    </message>
    <message>
        <source>Write to Selected...</source>
        <translation>Записать в выбранные...</translation>
    </message>
    <message>
        <source>Readers</source>
        <translation>Считыватели</translation>
    </message>
    <message>
        <source>Address</source>
        <translation>Адрес</translation>
    </message>
    <message>
        <source>Identification</source>
        <translation>Идентификация</translation>
    </message>
    <message>
        <source>Line settings</source>
        <translation>Параметры линии</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>Состояние</translation>
    </message>
    <message>
        <source> ms</source>
        <translation> мс</translation>
    </message>
    <message>
        <source>From:</source>
        <translation>Начало:</translation>
    </message>
    <message>
        <source>To:</source>
        <translation>Конец:</translation>
    </message>
    <message>
        <source>Wait:</source>
        <translation>Ожидание:</translation>
    </message>
    <message>
        <source>Scan</source>
        <translation>Поиск</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Стоп</translation>
    </message>
    <message>
        <source>Scan progress</source>
        <translation>Ход поиска</translation>
    </message>
    <message>
        <source>Connected</source>
        <translation>Подключён</translation>
    </message>
    <message>
        <source>Answered</source>
        <translation>Ответил</translation>
    </message>
    <message>
        <source>No answer</source>
        <translation>Нет ответа</translation>
    </message>
    <message>
        <source>Written</source>
        <translation>Записан</translation>
    </message>
    <message>
        <source>Differs</source>
        <translation>Отличается</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Ошибка</translation>
    </message>
</context>
<context>
    <name>WriteSelectedDialog</name>
    <message>
        <source>Write to Selected</source>
        <translation>Запись в выбранные</translation>
    </message>
    <message>
        <source>Changes on each reader</source>
        <translation>Изменения на каждом считывателе</translation>
    </message>
    <message>
        <source>No backup</source>
        <translation>Без резервной копии</translation>
    </message>
    <message>
        <source>&amp;From File...</source>
        <translation>Из &amp;файла...</translation>
    </message>
    <message>
        <source>B&amp;rowse...</source>
        <translation>&amp;Обзор...</translation>
    </message>
    <message>
        <source>&amp;Backup folder:</source>
        <translation>Папка &amp;резервных копий:</translation>
    </message>
    <message>
        <source>&amp;Changes:</source>
        <translation>&amp;Изменения:</translation>
    </message>
    <message>
        <source>&amp;Write</source>
        <translation>&amp;Записать</translation>
    </message>
    <message>
        <source>Open Configuration</source>
        <translation>Открыть конфигурацию</translation>
    </message>
    <message>
        <source>Reader configurations (*.json)</source>
        <translation>Конфигурации считывателей (*.json)</translation>
    </message>
    <message>
        <source>All files (*)</source>
        <translation>Все файлы (*)</translation>
    </message>
    <message>
        <source>Backup folder</source>
        <translation>Папка резервных копий</translation>
    </message>
</context>
<context>
    <name>BackupFile</name>
    <message>
        <source>cannot create the folder %1</source>
        <translation>не удаётся создать папку %1</translation>
    </message>
    <message>
        <source>%1: too many backups in the same second</source>
        <translation>%1: слишком много резервных копий за одну секунду</translation>
    </message>
</context>
<context>
    <name>CommandOptions</name>
    <message>
        <source>%1 does not take --%2.</source>
        <translation>%1 не принимает --%2.</translation>
    </message>
    <message>
        <source>%1 does not take the argument &quot;%2&quot;.</source>
        <translation>%1 не принимает аргумент «%2».</translation>
    </message>
    <message>
        <source>%1 takes one configuration file.</source>
        <translation>%1 принимает один файл конфигурации.</translation>
    </message>
    <message>
        <source>%1 takes one site file.</source>
        <translation>%1 принимает один файл объекта.</translation>
    </message>
</context>
<context>
    <name>Commissioner</name>
    <message>
        <source>Reader %1 of %2: waiting for a new reader at %3, %4.</source>
        <translation>Считыватель %1 из %2: ожидание нового считывателя по адресу %3, %4.</translation>
    </message>
    <message>
        <source>%1: no reader answered at %2 within %3 s.</source>
        <translation>%1: ни один считыватель не ответил по адресу %2 за %3 с.</translation>
    </message>
    <message>
        <source>%1 already answers: another reader on the bus has that address. Nothing was written to the new reader at %2.</source>
        <translation>%1 уже отвечает: этот адрес занят другим считывателем на шине. В новый считыватель по адресу %2 ничего не записано.</translation>
    </message>
    <message>
        <source>%1: stopped while the new reader at %2 was being written; it may hold part of the file.</source>
        <translation>%1: остановлено во время записи нового считывателя по адресу %2; в нём может оказаться часть файла.</translation>
    </message>
    <message>
        <source>%1: written to the new reader at %2. Power-cycle it now: it comes back at %1, %3.</source>
        <translation>%1: записано в новый считыватель по адресу %2. Отключите и снова включите его питание: он появится по адресу %1, %3.</translation>
    </message>
    <message>
        <source>%1: the reader did not answer at its new address within %2 s.</source>
        <translation>%1: считыватель не ответил по новому адресу за %2 с.</translation>
    </message>
    <message>
        <source>%1: read back differs from what was written (written → read): %2</source>
        <translation>%1: прочитанное не совпадает с записанным (записано → прочитано): %2</translation>
    </message>
    <message>
        <source>%1: the new reader stored its connectivity; after its next power cycle it answers at %1, %2 (%3).</source>
        <translation>%1: новый считыватель сохранил параметры связи; после следующего включения питания он ответит по адресу %1, %2 (%3).</translation>
    </message>
    <message>
        <source>Cannot open %1: %2</source>
        <translation>Не удаётся открыть %1: %2</translation>
    </message>
    <message>
        <source>%1: stopped before the reader was commissioned.</source>
        <translation>%1: остановлено до ввода считывателя в работу.</translation>
    </message>
    <message>
        <source>%1: %2 went away.</source>
        <translation>%1: %2 пропал.</translation>
    </message>
    <message>
        <source>%1 readers from %2 run past the last address %3.</source>
        <translation>%1 считывателей начиная с %2 не помещаются: последний адрес — %3.</translation>
    </message>
    <message>
        <source>The new addresses %1 to %2 include the factory address %3.</source>
        <translation>Новые адреса от %1 до %2 включают заводской адрес %3.</translation>
    </message>
</context>
<context>
    <name>ConfigFields</name>
    <message>
        <source>%1: added</source>
        <translation>%1: добавлен</translation>
    </message>
    <message>
        <source>%1: removed</source>
        <translation>%1: удалён</translation>
    </message>
    <message>
        <source>%1: changed</source>
        <translation>%1: изменён</translation>
    </message>
</context>
<context>
    <name>ReaderReport</name>
    <message>
        <source>no changes, nothing sent</source>
        <translation>изменений нет, ничего не отправлено</translation>
    </message>
    <message>
        <source>would change %1</source>
        <translation>изменилось бы: %1</translation>
    </message>
    <message>
        <source>nothing would change</source>
        <translation>ничего не изменилось бы</translation>
    </message>
    <message>
        <source>%1 (after a reset)</source>
        <translation>%1 (после перезапуска)</translation>
    </message>
    <message>
        <source>written, not read back</source>
        <translation>записано, не прочитано обратно</translation>
    </message>
    <message>
        <source>failed (%1), exit code %2</source>
        <translation>ошибка (%1), код выхода %2</translation>
    </message>
    <message>
        <source>no changes</source>
        <translation>без изменений</translation>
    </message>
    <message>
        <source>matches</source>
        <translation>совпадает</translation>
    </message>
    <message>
        <source>%1 differs</source>
        <translation>%1 отличается</translation>
    </message>
    <message>
        <source>%1 reader %2, file %3</source>
        <translation>%1: в считывателе %2, в файле %3</translation>
    </message>
    <message>
        <source>differs: %1</source>
        <translation>отличается: %1</translation>
    </message>
    <message>
        <source>backup: %1</source>
        <translation>резервная копия: %1</translation>
    </message>
    <message>
        <source>%1 %2 pending (after a power cycle), in use %3</source>
        <translation>%1 %2 ожидает применения (после выключения и включения питания), действует %3</translation>
    </message>
</context>
<context>
    <name>ReaderSequence</name>
    <message>
        <source>not sent</source>
        <translation>не отправлено</translation>
    </message>
    <message>
        <source>written</source>
        <translation>записано</translation>
    </message>
    <message>
        <source>read</source>
        <translation>прочитано</translation>
    </message>
    <message>
        <source>no reply</source>
        <translation>нет ответа</translation>
    </message>
    <message>
        <source>incomplete reply</source>
        <translation>неполный ответ</translation>
    </message>
    <message>
        <source>port lost</source>
        <translation>порт потерян</translation>
    </message>
</context>
<context>
    <name>Inventory</name>
    <message>
        <source>%1 went away during the scan.</source>
        <translation>%1 пропал во время сканирования.</translation>
    </message>
    <message>
        <source>%1: no reader answered.</source>
        <translation>%1: ни один считыватель не ответил.</translation>
    </message>
    <message>
        <source>%1 went away while its readers were read.</source>
        <translation>%1 пропал во время чтения его считывателей.</translation>
    </message>
    <message>
        <source>Cannot open %1: %2</source>
        <translation>Не удаётся открыть %1: %2</translation>
    </message>
    <message>
        <source>the adapter echoes what it sends</source>
        <translation>адаптер возвращает эхо того, что отправляет</translation>
    </message>
    <message>
        <source>%1: interrupted.</source>
        <translation>%1: прервано.</translation>
    </message>
</context>
<context>
    <name>ReaderList</name>
    <message>
        <source>The file&apos;s bus address is not compared: each reader keeps its own.</source>
        <translation>Адрес на шине из файла не сравнивается: у каждого считывателя остаётся свой.</translation>
    </message>
    <message>
        <source>%1: the reader reported connectivity values this program does not understand; they are left out.</source>
        <translation>%1: считыватель сообщил параметры связи, непонятные этой программе; они опущены.</translation>
    </message>
    <message>
        <source>%1: its connectivity reply cannot be read, so it cannot be compared.</source>
        <translation>%1: его ответ о параметрах связи не удаётся прочитать, поэтому сравнить их нельзя.</translation>
    </message>
    <message>
        <source>%1: not saved: %2</source>
        <translation>%1: не сохранено: %2</translation>
    </message>
</context>
<context>
    <name>TagvaneCtl</name>
    <message>
        <source>An empty item in the baud rate list %1</source>
        <translation>Пустой элемент в списке скоростей %1</translation>
    </message>
    <message>
        <source>[%1] %2/%3, found %4, %5 s left</source>
        <translation>[%1] %2/%3, найдено %4, осталось %5 с</translation>
    </message>
    <message>
        <source>No command given.</source>
        <translation>Команда не указана.</translation>
    </message>
    <message>
        <source>Unknown command %1.</source>
        <translation>Неизвестная команда %1.</translation>
    </message>
    <message>
        <source>Interrupted.</source>
        <translation>Прервано.</translation>
    </message>
    <message>
        <source>Cannot write to standard output.</source>
        <translation>Не удаётся писать в стандартный вывод.</translation>
    </message>
    <message>
        <source>-o - and --json would both go to standard output.</source>
        <translation>-o - и --json оба направили бы вывод в стандартный вывод.</translation>
    </message>
    <message>
        <source>%1 baud is not a standard rate (%2); --force uses it anyway.</source>
        <translation>%1 бод — нестандартная скорость (%2); с --force она всё равно будет использована.</translation>
    </message>
    <message>
        <source>%1: connectivity.baud: %2</source>
        <translation>%1: connectivity.baud: %2</translation>
    </message>
    <message>
        <source>No port given: use -d PORT.</source>
        <translation>Порт не указан: используйте -d ПОРТ.</translation>
    </message>
    <message>
        <source>Invalid baudrate %1</source>
        <translation>Недопустимая скорость %1</translation>
    </message>
    <message>
        <source>Invalid parity value %1</source>
        <translation>Недопустимое значение чётности %1</translation>
    </message>
    <message>
        <source>Invalid stop bits value %1</source>
        <translation>Недопустимое число стоповых битов %1</translation>
    </message>
    <message>
        <source>Invalid timeout %1</source>
        <translation>Недопустимый тайм-аут %1</translation>
    </message>
    <message>
        <source>Invalid address %1</source>
        <translation>Недопустимый адрес %1</translation>
    </message>
    <message>
        <source>--from %1 comes after --to %2.</source>
        <translation>--from %1 больше, чем --to %2.</translation>
    </message>
    <message>
        <source>Invalid wait %1</source>
        <translation>Недопустимое время ожидания %1</translation>
    </message>
    <message>
        <source>Scan stopped.</source>
        <translation>Сканирование остановлено.</translation>
    </message>
    <message>
        <source>%1 went away during the scan.</source>
        <translation>%1 пропал во время сканирования.</translation>
    </message>
    <message>
        <source>No reader answered.</source>
        <translation>Ни один считыватель не ответил.</translation>
    </message>
    <message>
        <source>not identified</source>
        <translation>не опознан</translation>
    </message>
    <message>
        <source>Cannot open %1: %2</source>
        <translation>Не удаётся открыть %1: %2</translation>
    </message>
    <message>
        <source>standard input: %1</source>
        <translation>стандартный ввод: %1</translation>
    </message>
    <message>
        <source>larger than %1 KiB, not a configuration file</source>
        <translation>больше %1 КиБ, это не файл конфигурации</translation>
    </message>
    <message>
        <source>%1 has no section, so there is nothing to write.</source>
        <translation>В %1 нет ни одного раздела, записывать нечего.</translation>
    </message>
    <message>
        <source>The file sets a bus address; written to several readers it would put them all on one address. Remove connectivity.address from the file.</source>
        <translation>Файл задаёт адрес на шине; записанный в несколько считывателей, он поставил бы их все на один адрес. Уберите connectivity.address из файла.</translation>
    </message>
    <message>
        <source>%1: something already answers at %2, the file&apos;s new address; nothing was written. --force writes it anyway.</source>
        <translation>%1: по адресу %2, новому адресу из файла, уже кто-то отвечает; ничего не записано. С --force запись всё равно будет выполнена.</translation>
    </message>
    <message>
        <source>%1: not contacted, %2 went away before its turn.</source>
        <translation>%1: связи не было, %2 пропал до его очереди.</translation>
    </message>
    <message>
        <source>%1: read back differs from what was written (written → read): %2</source>
        <translation>%1: прочитанное не совпадает с записанным (записано → прочитано): %2</translation>
    </message>
    <message>
        <source>%1: the reader&apos;s connectivity reply &quot;%2&quot; cannot be read, so no backup and nothing was written; --force backs up the rest without it.</source>
        <translation>%1: ответ считывателя о параметрах связи «%2» не удаётся разобрать, поэтому нет резервной копии и ничего не записано; с --force будет сохранено остальное без него.</translation>
    </message>
    <message>
        <source>%1: no backup, so nothing was written: %2</source>
        <translation>%1: нет резервной копии, поэтому ничего не записано: %2</translation>
    </message>
    <message>
        <source>waiting for a reader at %1, %2 s left</source>
        <translation>ожидание считывателя по адресу %1, осталось %2 с</translation>
    </message>
    <message>
        <source>commissioned</source>
        <translation>введён в работу</translation>
    </message>
    <message>
        <source>%1 of %2 readers commissioned.</source>
        <translation>Введено в работу считывателей: %1 из %2.</translation>
    </message>
    <message>
        <source>No address for the first reader: use --first ADDR.</source>
        <translation>Нет адреса для первого считывателя: используйте --first АДРЕС.</translation>
    </message>
    <message>
        <source>Invalid count %1</source>
        <translation>Недопустимое количество %1</translation>
    </message>
    <message>
        <source>Invalid wait timeout %1</source>
        <translation>Недопустимый предел ожидания %1</translation>
    </message>
    <message>
        <source>%1 readers from %2 run past the last address %3.</source>
        <translation>%1 считывателей начиная с %2 выходят за последний адрес %3.</translation>
    </message>
    <message>
        <source>The new addresses %1 to %2 include the factory address %3.</source>
        <translation>Новые адреса с %1 по %2 включают заводской адрес %3.</translation>
    </message>
    <message>
        <source>firmware takes one address.</source>
        <translation>firmware принимает один адрес.</translation>
    </message>
    <message>
        <source>The reader leaves normal operation until a firmware image is loaded. Please consult the manual and the update repository first; add --yes to go ahead.</source>
        <translation>Считыватель выйдет из обычного режима, пока не будет загружена прошивка. Сначала ознакомьтесь с руководством и репозиторием обновлений; чтобы продолжить, добавьте --yes.</translation>
    </message>
    <message>
        <source>%1: no reader answers, so nothing was sent.</source>
        <translation>%1: ни один считыватель не отвечает, поэтому ничего не отправлено.</translation>
    </message>
    <message>
        <source>answers; boot-loader command not sent</source>
        <translation>отвечает; команда загрузчика не отправлена</translation>
    </message>
    <message>
        <source>%1: the command could not be sent.</source>
        <translation>%1: команду не удалось отправить.</translation>
    </message>
    <message>
        <source>boot-loader command sent</source>
        <translation>команда загрузчика отправлена</translation>
    </message>
    <message>
        <source>Try --help.</source>
        <translation>Попробуйте --help.</translation>
    </message>
    <message>
        <source>Unknown (no answer)</source>
        <translation>Неизвестно (нет ответа)</translation>
    </message>
    <message>
        <source>%1: the reader answered ERROR to %2</source>
        <translation>%1: считыватель ответил ERROR на %2</translation>
    </message>
    <message>
        <source>%1: the reader&apos;s reply to %2 lacks the values it must return</source>
        <translation>%1: в ответе считывателя на %2 нет значений, которые он должен вернуть</translation>
    </message>
    <message>
        <source>%1: the reader&apos;s reply to %2 is malformed: %3 is not a number in the line &quot;%4&quot;</source>
        <translation>%1: ответ считывателя на %2 искажён: %3 — не число в строке «%4»</translation>
    </message>
    <message>
        <source>%1: the reader&apos;s reply to %2 is malformed: %3 takes %4, the line says &quot;%5&quot;</source>
        <translation>%1: ответ считывателя на %2 искажён: %3 принимает %4, а в строке «%5»</translation>
    </message>
    <message>
        <source>%1: the reader answered ERROR to %2; it stays in normal operation.</source>
        <translation>%1: считыватель ответил ERROR на %2; он остаётся в обычном режиме.</translation>
    </message>
    <message>
        <source>%1: %2 went away before %3 was answered</source>
        <translation>%1: %2 пропал до ответа на %3</translation>
    </message>
    <message>
        <source>%1: no reply to %2 within %3 ms</source>
        <translation>%1: нет ответа на %2 за %3 мс</translation>
    </message>
    <message>
        <source>readers: %1</source>
        <translation>считывателей: %1</translation>
    </message>
    <message>
        <source>inventory takes one baud rate.</source>
        <translation>inventory принимает одну скорость.</translation>
    </message>
    <message>
        <source>-d and --all-ports cannot be given together.</source>
        <translation>-d и --all-ports нельзя указывать вместе.</translation>
    </message>
    <message>
        <source>%1 takes one port; inventory takes several.</source>
        <translation>%1 принимает один порт; несколько портов принимает inventory.</translation>
    </message>
    <message>
        <source>-o %1 is no folder: several readers are saved to a folder, one file each.</source>
        <translation>-o %1 — не папка: несколько считывателей сохраняются в папку, по файлу на каждый.</translation>
    </message>
    <message>
        <source>%1 has no section, so there is nothing to check.</source>
        <translation>В %1 нет ни одного раздела, поэтому проверять нечего.</translation>
    </message>
    <message>
        <source>The system lists no port.</source>
        <translation>Система не показывает ни одного порта.</translation>
    </message>
    <message>
        <source>-o %1 is no folder.</source>
        <translation>-o %1 — не папка.</translation>
    </message>
    <message>
        <source>skipped: %1</source>
        <translation>пропущено: %1</translation>
    </message>
    <message>
        <source>%1 took none of the line speeds asked for.</source>
        <translation>%1 не принял ни одной из заданных скоростей линии.</translation>
    </message>
    <message>
        <source>the adapter echoes what it sends</source>
        <translation>адаптер возвращает эхо того, что отправляет</translation>
    </message>
    <message>
        <source>%1: not started.</source>
        <translation>%1: не начато.</translation>
    </message>
    <message>
        <source>%1: interrupted.</source>
        <translation>%1: прервано.</translation>
    </message>
    <message>
        <source>Cannot write to standard output; the readers were written all the same.</source>
        <translation>Не удаётся писать в стандартный вывод; считыватели всё равно записаны.</translation>
    </message>
    <message>
        <source>Reads and writes the configuration of card readers on an RS-485 bus.

Commands (help COMMAND, or COMMAND --help, tells more of one):
</source>
        <translation>Читает и записывает конфигурацию считывателей карт на шине RS-485.

Команды (подробнее об одной из них: help КОМАНДА или КОМАНДА --help):
</translation>
    </message>
    <message>
        <source>
FILE - reads standard input. An option a command does not take is refused.
With --json, standard output holds one JSON object on every path:
{&quot;command&quot;, &quot;exitCode&quot;, ...}, and &quot;error&quot;: {&quot;kind&quot;, &quot;message&quot;} when it failed.

When readers or buses end differently, the run reports the first exit code
of this list that happened, whatever its number.

Exit codes:
  1    bad command line, port name or file, nothing sent; the new address
       already answers; an output file or standard output cannot be written
  7    readers were written, then standard output could not be
  130  SIGINT (Ctrl+C), SIGTERM, SIGHUP or SIGQUIT: stopped, the port closed
  2    the port cannot be opened, or it went away
  3    no reader answered, it stopped answering, or its reply lacked the
       values asked for or held one its field cannot take; a wait ran out
  4    the reader answered &quot;ERROR&quot;
  5    the read-back after a write differs; check: a reader differs from the
       file
  6    write or commission --dry-run: something would change
  0    done</source>
        <translation>
FILE - читается стандартный ввод. Параметр, который команда не принимает,
отвергается. С --json стандартный вывод на любом пути содержит один объект
JSON: {&quot;command&quot;, &quot;exitCode&quot;, ...}, а при ошибке &quot;error&quot;: {&quot;kind&quot;, &quot;message&quot;}.

Если считыватели или шины завершились по-разному, запуск сообщает первый
из случившихся кодов выхода этого списка, каким бы ни был его номер.

Коды выхода:
  1    неверная командная строка, имя порта или файл, ничего не отправлено;
       новый адрес уже отвечает; не удаётся записать выходной файл или
       стандартный вывод
  7    считыватели записаны, затем не удалось писать в стандартный вывод
  130  SIGINT (Ctrl+C), SIGTERM, SIGHUP или SIGQUIT: остановлено, порт закрыт
  2    порт не удаётся открыть, или он пропал
  3    ни один считыватель не ответил, он перестал отвечать, или в его ответе
       нет запрошенных значений либо есть значение, которое поле не принимает;
       время ожидания истекло
  4    считыватель ответил «ERROR»
  5    прочитанное после записи отличается; check: считыватель отличается
       от файла
  6    write или commission --dry-run: что-то изменилось бы
  0    выполнено</translation>
    </message>
    <message>
        <source>one of the commands above</source>
        <translation>одна из команд выше</translation>
    </message>
    <message>
        <source>The serial port: a name such as ttyUSB0, a device path, or a serial server on the network as rfc2217://HOST:PORT or tcp://HOST:PORT; inventory takes it more than once.</source>
        <translation>Последовательный порт: имя вроде ttyUSB0, путь к устройству или сетевой сервер последовательного порта в виде rfc2217://ХОСТ:ПОРТ или tcp://ХОСТ:ПОРТ; inventory принимает его несколько раз.</translation>
    </message>
    <message>
        <source>Baud &lt;rate&gt;, one of the 17 standard rates (default: 115200); scan takes a comma list or &quot;all&quot;.</source>
        <translation>Скорость &lt;rate&gt; в бодах, одна из 17 стандартных (по умолчанию: 115200); scan принимает список через запятую или «all».</translation>
    </message>
    <message>
        <source>Parity (none,odd,even; default: none)</source>
        <translation>Чётность (none,odd,even; по умолчанию: none)</translation>
    </message>
    <message>
        <source>Stop bits (1,1.5,2; default: 1)</source>
        <translation>Стоповые биты (1,1.5,2; по умолчанию: 1)</translation>
    </message>
    <message>
        <source>The reader&apos;s bus address, decimal or 0x hex; read, check and write take a comma list with ranges such as 1-10,0x20 (default: 0x5F).</source>
        <translation>Адрес считывателя на шине, десятичный или шестнадцатеричный с 0x; read, check и write принимают список через запятую с диапазонами, например 1-10,0x20 (по умолчанию: 0x5F).</translation>
    </message>
    <message>
        <source>Milliseconds to wait for each reply (default: 5000).</source>
        <translation>Сколько миллисекунд ждать каждый ответ (по умолчанию: 5000).</translation>
    </message>
    <message>
        <source>Print one JSON document.</source>
        <translation>Вывести один документ JSON.</translation>
    </message>
    <message>
        <source>Print one compact JSON object a line: each reader as soon as it is done with (scan, inventory: as it answers), then a summary of the run.</source>
        <translation>Выводить по одному компактному объекту JSON в строке: каждый считыватель, как только работа с ним закончена (scan, inventory: как только он ответит), затем итог запуска.</translation>
    </message>
    <message>
        <source>Trace every frame on standard error: milliseconds since the port opened, direction, address, length, sum, hex and text, tab-separated; keys masked unless --keys is given.</source>
        <translation>Выводить каждый кадр в стандартный поток ошибок: миллисекунды с открытия порта, направление, адрес, длина, сумма, hex и текст через табуляцию; ключи скрыты, если не указан --keys.</translation>
    </message>
    <message>
        <source>read: save the configuration to this file, replacing a regular file only; - for standard output; an existing folder keeps one file per reader, as PORT-ADDRESS-TIME.json (inventory too).</source>
        <translation>read: сохранить конфигурацию в этот файл, заменяя только обычный файл; - для стандартного вывода; в существующей папке — по файлу на считыватель с именем PORT-ADDRESS-TIME.json (так же и inventory).</translation>
    </message>
    <message>
        <source>read, inventory, write --backup, write and commission --json or --verbose: include the keys in the file, document or trace; check: show the keys&apos; values where they differ.</source>
        <translation>read, inventory, write --backup, write и commission с --json или --verbose: включать ключи в файл, документ или трассировку; check: показывать значения ключей там, где они отличаются.</translation>
    </message>
    <message>
        <source>inventory: every port the system lists.</source>
        <translation>inventory: все порты, которые показывает система.</translation>
    </message>
    <message>
        <source>scan, inventory: the first address (default: 0).</source>
        <translation>scan, inventory: первый адрес (по умолчанию: 0).</translation>
    </message>
    <message>
        <source>scan, inventory: the last address (default: 254).</source>
        <translation>scan, inventory: последний адрес (по умолчанию: 254).</translation>
    </message>
    <message>
        <source>scan, inventory: milliseconds to wait for each address; commission: for each poll (default: 50).</source>
        <translation>scan, inventory: сколько миллисекунд ждать каждый адрес; commission: каждый опрос (по умолчанию: 50).</translation>
    </message>
    <message>
        <source>commission: the address of the first new reader.</source>
        <translation>commission: адрес первого нового считывателя.</translation>
    </message>
    <message>
        <source>commission: how many readers (default: 1).</source>
        <translation>commission: сколько считывателей (по умолчанию: 1).</translation>
    </message>
    <message>
        <source>commission: the address new readers come with (default: 0x5F).</source>
        <translation>commission: адрес, с которым приходят новые считыватели (по умолчанию: 0x5F).</translation>
    </message>
    <message>
        <source>commission: seconds to wait for each new reader, and for it at its new address (default: 300).</source>
        <translation>commission: сколько секунд ждать каждый новый считыватель, а затем его же на новом адресе (по умолчанию: 300).</translation>
    </message>
    <message>
        <source>write: first save each reader&apos;s configuration in this folder, as PORT-ADDRESS-TIME.json.</source>
        <translation>write: сначала сохранить конфигурацию каждого считывателя в этой папке как PORT-ADDRESS-TIME.json.</translation>
    </message>
    <message>
        <source>write: show what would change, write nothing; commission: read the reader at the factory address and show what would change; firmware: only check that the reader answers.</source>
        <translation>write: показать, что изменилось бы, ничего не записывая; commission: прочитать считыватель на заводском адресе и показать, что изменилось бы; firmware: только проверить, что считыватель отвечает.</translation>
    </message>
    <message>
        <source>write: do not read the configuration back.</source>
        <translation>write: не читать конфигурацию обратно.</translation>
    </message>
    <message>
        <source>Use a baud rate outside the standard ones; write: move a reader to an address that already answers, and back up a reader whose connectivity reply cannot be read, leaving connectivity out of the backup.</source>
        <translation>Использовать нестандартную скорость; write: перевести считыватель на адрес, который уже отвечает, и сохранить резервную копию считывателя, ответ которого о параметрах связи не удаётся разобрать, без connectivity.</translation>
    </message>
    <message>
        <source>firmware: confirm the upgrade.</source>
        <translation>firmware: подтвердить обновление.</translation>
    </message>
    <message>
        <source>Invalid port %1: %2</source>
        <translation>Недопустимый порт %1: %2</translation>
    </message>
    <message>
        <source>The serial port: a name such as ttyUSB0, a device path, or a serial server on the network as rfc2217://HOST:PORT or tcp://HOST:PORT; read, check, write and inventory take it more than once.</source>
        <translation>Последовательный порт: имя вроде ttyUSB0, путь к устройству или сетевой сервер последовательного порта в виде rfc2217://ХОСТ:ПОРТ или tcp://ХОСТ:ПОРТ; read, check, write и inventory принимают его несколько раз.</translation>
    </message>
    <message>
        <source>read, inventory, write --backup, write and commission --json or --verbose: include the keys in the file, document or trace; check: show the keys&apos; values where they differ; apply: keep the keys in the backups.</source>
        <translation>read, inventory, write --backup, write и commission с --json или --verbose: включать ключи в файл, документ или трассировку; check: показывать значения ключей там, где они отличаются; apply: сохранять ключи в резервных копиях.</translation>
    </message>
    <message>
        <source>firmware: confirm the upgrade; apply: write without asking (needed without a terminal).</source>
        <translation>firmware: подтвердить обновление; apply: записывать без вопроса (нужно, когда нет терминала).</translation>
    </message>
    <message>
        <source>How many buses at once, where a run has several: -d more than once, or a site (default: all of them).</source>
        <translation>Сколько шин одновременно, когда в запуске их несколько: -d несколько раз или объект (по умолчанию: все).</translation>
    </message>
    <message>
        <source>apply: start no more readers once this many have failed, on all buses together (default: no limit).</source>
        <translation>apply: не начинать новые считыватели, когда столько уже завершилось ошибкой, на всех шинах вместе (по умолчанию: без ограничения).</translation>
    </message>
    <message>
        <source>plan: also probe the other addresses of each bus (--from, --to, --wait) for readers the site does not name; about 255 × (--wait + a round trip), the buses side by side.</source>
        <translation>plan: также опрашивать остальные адреса каждой шины (--from, --to, --wait) в поисках считывателей, не названных в объекте; примерно 255 × (--wait + время запроса и ответа), шины параллельно.</translation>
    </message>
    <message>
        <source>Invalid --jobs %1</source>
        <translation>Недопустимое значение --jobs %1</translation>
    </message>
    <message>
        <source>%1 takes one port; read, check, write and inventory take several.</source>
        <translation>%1 принимает один порт; несколько портов принимают read, check, write и inventory.</translation>
    </message>
    <message>
        <source>%1 with a site takes no --%2: the site names its buses and readers.</source>
        <translation>%1 с объектом не принимает --%2: объект сам называет свои шины и считыватели.</translation>
    </message>
    <message>
        <source>Invalid --%1 %2</source>
        <translation>Недопустимое значение --%1 %2</translation>
    </message>
</context>
<context>
    <name>CommissionDialog</name>
    <message>
        <source>Commission New Readers</source>
        <translation>Ввод новых считывателей в эксплуатацию</translation>
    </message>
    <message>
        <source>Readers commissioned</source>
        <translation>Введено считывателей</translation>
    </message>
    <message>
        <source>&amp;Results:</source>
        <translation>&amp;Результаты:</translation>
    </message>
    <message>
        <source>&amp;Start</source>
        <translation>&amp;Начать</translation>
    </message>
    <message>
        <source>Sto&amp;p</source>
        <translation>&amp;Стоп</translation>
    </message>
    <message>
        <source>&amp;Close</source>
        <translation>&amp;Закрыть</translation>
    </message>
    <message>
        <source> s</source>
        <translation> с</translation>
    </message>
    <message>
        <source>Until Stop</source>
        <translation>До остановки</translation>
    </message>
    <message>
        <source>From Fi&amp;le...</source>
        <translation>Из &amp;файла...</translation>
    </message>
    <message>
        <source>F&amp;actory address:</source>
        <translation>За&amp;водской адрес:</translation>
    </message>
    <message>
        <source>&amp;First address:</source>
        <translation>&amp;Первый адрес:</translation>
    </message>
    <message>
        <source>C&amp;ount:</source>
        <translation>&amp;Количество:</translation>
    </message>
    <message>
        <source>&amp;Wait for each reader:</source>
        <translation>&amp;Ожидание каждого:</translation>
    </message>
    <message>
        <source>Configuration:</source>
        <translation>Конфигурация:</translation>
    </message>
    <message>
        <source>%1 of %2 readers commissioned</source>
        <translation>Введено %1 из %2 считывателей</translation>
    </message>
    <message>
        <source>Open Configuration</source>
        <translation>Открыть конфигурацию</translation>
    </message>
</context>
<context>
    <name>ConfigurationChooser</name>
    <message>
        <source>Reader configurations (*.json)</source>
        <translation>Конфигурации считывателей (*.json)</translation>
    </message>
    <message>
        <source>All files (*)</source>
        <translation>Все файлы (*)</translation>
    </message>
</context>
<context>
    <name>WritePlan</name>
    <message>
        <source>%1: the reader reports no %2, so none is written to it.</source>
        <translation>%1: считыватель не сообщает %2, поэтому это поле ему не записывается.</translation>
    </message>
</context>
<context>
    <name>ReadersModel</name>
    <message>
        <source>Answered</source>
        <translation>Ответил</translation>
    </message>
    <message>
        <source>No answer</source>
        <translation>Нет ответа</translation>
    </message>
    <message>
        <source>Written</source>
        <translation>Записан</translation>
    </message>
    <message>
        <source>Differs</source>
        <translation>Отличается</translation>
    </message>
    <message>
        <source>Matches</source>
        <translation>Совпадает</translation>
    </message>
    <message>
        <source>Unchanged</source>
        <translation>Без изменений</translation>
    </message>
    <message>
        <source>Not contacted</source>
        <translation>Не опрошен</translation>
    </message>
    <message>
        <source>Waiting</source>
        <translation>Ожидает</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Ошибка</translation>
    </message>
    <message>
        <source>Connected</source>
        <translation>Подключён</translation>
    </message>
    <message>
        <source>Connected, %1</source>
        <translation>Подключён, %1</translation>
    </message>
    <message>
        <source>Address</source>
        <translation>Адрес</translation>
    </message>
    <message>
        <source>Identification</source>
        <translation>Идентификация</translation>
    </message>
    <message>
        <source>Line settings</source>
        <translation>Параметры линии</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>Состояние</translation>
    </message>
</context>
<context>
    <name>FleetController</name>
    <message>
        <source>The port went away during the batch. %1</source>
        <translation>Порт пропал во время пакетной операции. %1</translation>
    </message>
    <message>
        <source>Stopped. %1</source>
        <translation>Остановлено. %1</translation>
    </message>
    <message>
        <source>the reader's connectivity reply cannot be read: %1</source>
        <translation>ответ считывателя о параметрах связи не удаётся прочитать: %1</translation>
    </message>
    <message>
        <source>No backup, so nothing was written: %1</source>
        <translation>Резервная копия не создана, поэтому ничего не записано: %1</translation>
    </message>
    <message>
        <source>The reader holds these values already: nothing was sent.</source>
        <translation>Считыватель уже хранит эти значения: ничего не отправлено.</translation>
    </message>
    <message>
        <source>about %1 s left</source>
        <translation>осталось около %1 с</translation>
    </message>
    <message>
        <source>about %1 min left</source>
        <translation>осталось около %1 мин</translation>
    </message>
    <message>
        <source>Reader configurations (*.json)</source>
        <translation>Конфигурации считывателя (*.json)</translation>
    </message>
    <message>
        <source>All files (*)</source>
        <translation>Все файлы (*)</translation>
    </message>
    <message>
        <source>CSV files (*.csv)</source>
        <translation>Файлы CSV (*.csv)</translation>
    </message>
    <message>
        <source>JSON files (*.json)</source>
        <translation>Файлы JSON (*.json)</translation>
    </message>
    <message>
        <source>Find Lost Reader</source>
        <translation>Поиск потерянного считывателя</translation>
    </message>
    <message>
        <source>Bus address of the reader (0x00 to 0xFE), or empty for every address:</source>
        <translation>Адрес считывателя на шине (от 0x00 до 0xFE) или пусто для всех адресов:</translation>
    </message>
    <message>
        <source>The port went away before anything was sent to this reader.</source>
        <translation>Порт пропал прежде, чем этому считывателю что-либо было отправлено.</translation>
    </message>
    <message>
        <source>The batch ended before it came to this reader.</source>
        <translation>Пакетная операция завершилась, не дойдя до этого считывателя.</translation>
    </message>
    <message>
        <source>Select the readers to write to in the Readers panel</source>
        <translation>Выберите считыватели для записи на панели «Считыватели»</translation>
    </message>
    <message>
        <source>Write</source>
        <translation>Записать</translation>
    </message>
    <message>
        <source>The form's configuration, each reader keeping its bus address</source>
        <translation>Конфигурация из формы; каждый считыватель сохраняет свой адрес на шине</translation>
    </message>
    <message>
        <source>%1: not written, it did not answer</source>
        <translation>%1: не записан, не ответил</translation>
    </message>
    <message>
        <source>%1: no changes</source>
        <translation>%1: без изменений</translation>
    </message>
    <message>
        <source>Reading the readers...</source>
        <translation>Чтение считывателей...</translation>
    </message>
    <message>
        <source>Open Configuration</source>
        <translation>Открыть конфигурацию</translation>
    </message>
    <message>
        <source>%1, each reader keeping its bus address</source>
        <translation>%1; каждый считыватель сохраняет свой адрес на шине</translation>
    </message>
    <message>
        <source>%1 to %2 bit/s</source>
        <translation>%1 на %2 бит/с</translation>
    </message>
    <message>
        <source>Connectivity Parameters</source>
        <translation>Параметры связи</translation>
    </message>
    <message>
        <source>The write moves readers to a bit rate outside the standard list:</source>
        <translation>Запись переведёт считыватели на нестандартную скорость:</translation>
    </message>
    <message>
        <source>An adapter may not reach them at that rate. Write all the same?</source>
        <translation>Адаптер может не связаться с ними на этой скорости. Всё равно записать?</translation>
    </message>
    <message>
        <source>Written to %1 of %2 readers</source>
        <translation>Записано считывателей: %1 из %2</translation>
    </message>
    <message>
        <source>Compare with File</source>
        <translation>Сравнение с файлом</translation>
    </message>
    <message>
        <source>Compare</source>
        <translation>Сравнение</translation>
    </message>
    <message>
        <source>The reader's value → the file's:</source>
        <translation>Значение считывателя → значение файла:</translation>
    </message>
    <message>
        <source>Export Report</source>
        <translation>Экспорт отчёта</translation>
    </message>
    <message>
        <source>%1 cannot be written.</source>
        <translation>Не удаётся записать %1.</translation>
    </message>
    <message>
        <source>%1 is no bus address.</source>
        <translation>%1 не является адресом на шине.</translation>
    </message>
    <message>
        <source>Find Lost Reader stopped after %1 of %2 lines; no reader answered at those</source>
        <translation>Поиск потерянного считывателя остановлен после %1 из %2 вариантов линии; на них ни один считыватель не ответил</translation>
    </message>
    <message>
        <source>No reader answered at any standard line</source>
        <translation>Ни один считыватель не ответил ни на одних стандартных параметрах линии</translation>
    </message>
    <message>
        <source>No reader answered at any standard line the port took; the lines it refused were skipped (%1): %2</source>
        <translation>Ни один считыватель не ответил на стандартных параметрах линии, принятых портом; отклонённые им параметры пропущены (%1): %2</translation>
    </message>
    <message>
        <source>A reader answers at %1 on the line %2.</source>
        <translation>Считыватель отвечает по адресу %1 на линии %2.</translation>
    </message>
    <message>
        <source>Connect to it at that line?</source>
        <translation>Подключиться к нему с этими параметрами линии?</translation>
    </message>
    <message>
        <source>The form's configuration</source>
        <translation>Конфигурация из формы</translation>
    </message>
    <message>
        <source>Connect the next reader</source>
        <translation>Подключите следующий считыватель</translation>
    </message>
    <message>
        <source>Power-cycle the reader now</source>
        <translation>Выключите и снова включите питание считывателя</translation>
    </message>
    <message>
        <source>Commission</source>
        <translation>Ввод в эксплуатацию</translation>
    </message>
    <message>
        <source>%1: commissioned, answers at %2</source>
        <translation>%1: введён в эксплуатацию, отвечает на линии %2</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>All readers commissioned</source>
        <translation>Все считыватели введены в эксплуатацию</translation>
    </message>
    <message>
        <source>Not all readers were commissioned</source>
        <translation>Не все считыватели введены в эксплуатацию</translation>
    </message>
    <message>
        <source>%1 could not be opened again at %2: the port is closed.</source>
        <translation>Не удалось снова открыть %1 с параметрами %2: порт закрыт.</translation>
    </message>
    <message>
        <source>Not reported by the form&apos;s reader, so not written: %1</source>
        <translation>Не сообщены считывателем формы, поэтому не записываются: %1</translation>
    </message>
</context>
<context>
    <name>CommandHelp</name>
    <message>
        <source>Exit codes, in the order a run reports them: %1.</source>
        <translation>Коды выхода в порядке, в котором запуск их сообщает: %1.</translation>
    </message>
    <message>
        <source>Exit codes, in the order a run reports them:</source>
        <translation>Коды выхода в порядке, в котором запуск их сообщает:</translation>
    </message>
    <message>
        <source>The serial ports the system lists.</source>
        <translation>Последовательные порты, которые показывает система.</translation>
    </message>
    <message>
        <source>The readers that answer on the bus.</source>
        <translation>Считыватели, которые отвечают на шине.</translation>
    </message>
    <message>
        <source>Each reader is printed as it answers; -b takes a comma list of rates, or &quot;all&quot;, to sweep.</source>
        <translation>Каждый считыватель выводится, как только ответит; для перебора -b принимает список скоростей через запятую или «all».</translation>
    </message>
    <message>
        <source>The readers&apos; configuration.</source>
        <translation>Конфигурация считывателей.</translation>
    </message>
    <message>
        <source>One reader is printed as a table or saved with -o FILE; several, or -o FOLDER, one file each.</source>
        <translation>Один считыватель выводится таблицей или сохраняется с -o ФАЙЛ; несколько считывателей или -o ПАПКА — по файлу на каждый.</translation>
    </message>
    <message>
        <source>Whether the readers hold the file&apos;s sections.</source>
        <translation>Хранят ли считыватели разделы файла.</translation>
    </message>
    <message>
        <source>Writes a configuration file to the readers.</source>
        <translation>Записывает файл конфигурации в считыватели.</translation>
    </message>
    <message>
        <source>Only the sections that differ are sent, each reader read back after; --dry-run shows what would change.</source>
        <translation>Отправляются только отличающиеся разделы, после чего каждый считыватель читается обратно; --dry-run показывает, что изменилось бы.</translation>
    </message>
    <message>
        <source>Gives new readers addresses and the file&apos;s settings.</source>
        <translation>Даёт новым считывателям адреса и настройки файла.</translation>
    </message>
    <message>
        <source>Each new reader comes at the factory address and is given the next address from --first on.</source>
        <translation>Каждый новый считыватель появляется на заводском адресе и получает следующий адрес, начиная с --first.</translation>
    </message>
    <message>
        <source>Scans each port given and reads every reader found.</source>
        <translation>Сканирует порты и читает все найденные считыватели.</translation>
    </message>
    <message>
        <source>-d more than once, or --all-ports; the buses are looked at side by side.</source>
        <translation>-d несколько раз или --all-ports; шины опрашиваются параллельно.</translation>
    </message>
    <message>
        <source>Starts the reader&apos;s firmware upgrade.</source>
        <translation>Запускает обновление прошивки считывателя.</translation>
    </message>
    <message>
        <source>done</source>
        <translation>выполнено</translation>
    </message>
    <message>
        <source>bad command line, port name or file; nothing sent</source>
        <translation>неверная командная строка, имя порта или файл; ничего не отправлено</translation>
    </message>
    <message>
        <source>readers were changed, then standard output could not be written</source>
        <translation>считыватели изменены, затем не удалось писать в стандартный вывод</translation>
    </message>
    <message>
        <source>SIGINT, SIGTERM, SIGHUP or SIGQUIT: stopped, the port closed</source>
        <translation>SIGINT, SIGTERM, SIGHUP или SIGQUIT: остановлено, порт закрыт</translation>
    </message>
    <message>
        <source>the port cannot be opened, or it went away</source>
        <translation>порт не удаётся открыть, или он пропал</translation>
    </message>
    <message>
        <source>a reader did not answer, or its reply could not be read</source>
        <translation>считыватель не ответил, или его ответ не удалось разобрать</translation>
    </message>
    <message>
        <source>a reader answered &quot;ERROR&quot;</source>
        <translation>считыватель ответил «ERROR»</translation>
    </message>
    <message>
        <source>a read-back or a reader differs from the file</source>
        <translation>прочитанное обратно или считыватель отличается от файла</translation>
    </message>
    <message>
        <source>--dry-run: something would change</source>
        <translation>--dry-run: что-то изменилось бы</translation>
    </message>
    <message>
        <source>Usage: %1 %2 [options]</source>
        <translation>Использование: %1 %2 [параметры]</translation>
    </message>
    <message>
        <source>check SITE, without -d, checks every reader a site file names against what the site gives it, the buses side by side.</source>
        <translation>check ОБЪЕКТ без -d сверяет каждый считыватель, названный в файле объекта, с тем, что задаёт ему объект; шины опрашиваются параллельно.</translation>
    </message>
    <message>
        <source>-d more than once, or --all-ports; the buses are looked at side by side. inventory SITE reads the readers a site file names, without a scan.</source>
        <translation>-d несколько раз или --all-ports; шины опрашиваются параллельно. inventory ОБЪЕКТ читает считыватели, названные в файле объекта, без сканирования.</translation>
    </message>
    <message>
        <source>What apply would change on a site&apos;s readers.</source>
        <translation>Что apply изменил бы в считывателях объекта.</translation>
    </message>
    <message>
        <source>Reads every reader of every bus of the site file, the buses side by side, and prints reader by reader what would change; keys only as &quot;keys: change&quot;. Writes nothing.</source>
        <translation>Читает все считыватели на всех шинах файла объекта, шины параллельно, и выводит по каждому считывателю, что изменилось бы; ключи — только как «ключи: изменятся». Ничего не записывает.</translation>
    </message>
    <message>
        <source>Brings a site&apos;s readers to what the site file gives them.</source>
        <translation>Приводит считыватели объекта к тому, что задаёт им файл объекта.</translation>
    </message>
    <message>
        <source>The plan, a question on the terminal (--yes without one), then only the sections that differ, each reader backed up into the site&apos;s backups folder first and read back after. Ctrl+C lets the readers in progress finish and names those not started.</source>
        <translation>Сначала план и вопрос в терминале (без терминала — --yes), затем только отличающиеся разделы; каждый считыватель перед записью сохраняется в папку резервных копий объекта, а после читается обратно. Ctrl+C даёт завершить начатые считыватели и называет те, что не начаты.</translation>
    </message>
    <message>
        <source>--dry-run or plan: something would change</source>
        <translation>--dry-run или plan: что-то изменилось бы</translation>
    </message>
</context>
<context>
    <name>SiteFile</name>
    <message>
        <source>&lt;hexadecimal digits&gt;</source>
        <translation>&lt;шестнадцатеричные цифры&gt;</translation>
    </message>
    <message>
        <source>not a regular file</source>
        <translation>не обычный файл</translation>
    </message>
    <message>
        <source>larger than %1 MiB</source>
        <translation>больше %1 МиБ</translation>
    </message>
    <message>
        <source>not valid TOML: a character outside ASCII stands outside a string and a comment</source>
        <translation>недопустимый TOML: символ вне ASCII стоит вне строки и комментария</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>%1: %2: %3</source>
        <translation>%1: %2: %3</translation>
    </message>
    <message>
        <source>unknown key</source>
        <translation>неизвестный ключ</translation>
    </message>
    <message>
        <source>must be text in quotes</source>
        <translation>должно быть текстом в кавычках</translation>
    </message>
    <message>
        <source>must be a whole number</source>
        <translation>должно быть целым числом</translation>
    </message>
    <message>
        <source>out of range, must be %1 to %2</source>
        <translation>вне диапазона, должно быть от %1 до %2</translation>
    </message>
    <message>
        <source>must be a list of tables, each one opened by [[%1]]</source>
        <translation>должно быть списком таблиц, каждая из которых открывается [[%1]]</translation>
    </message>
    <message>
        <source>must hold tables only, each one opened by [[%1]]</source>
        <translation>должно содержать только таблицы, каждая из которых открывается [[%1]]</translation>
    </message>
    <message>
        <source>must hold the section&apos;s fields, as %1.field = value</source>
        <translation>должно содержать поля раздела в виде %1.поле = значение</translation>
    </message>
    <message>
        <source>must be a number, text in quotes, true or false</source>
        <translation>должно быть числом, текстом в кавычках, true или false</translation>
    </message>
    <message>
        <source>; there is no %1 section to add to, so it must be given whole</source>
        <translation>; раздела %1, в который можно было бы добавить поля, нет, поэтому его нужно задать целиком</translation>
    </message>
    <message>
        <source>must name a configuration file</source>
        <translation>должно указывать файл конфигурации</translation>
    </message>
    <message>
        <source>not valid TOML: %1</source>
        <translation>недопустимый TOML: %1</translation>
    </message>
    <message>
        <source>must be a table, opened by [site]</source>
        <translation>должно быть таблицей, которая открывается [site]</translation>
    </message>
    <message>
        <source>must name a folder</source>
        <translation>должно указывать папку</translation>
    </message>
    <message>
        <source>must name a keys file</source>
        <translation>должно указывать файл ключей</translation>
    </message>
    <message>
        <source>%1 has mode %2, which gives others than its owner access: a keys file must be 0600 or stricter (chmod 600 %1)</source>
        <translation>у %1 режим %2, дающий доступ не только владельцу: у файла ключей должен быть режим 0600 или строже (chmod 600 %1)</translation>
    </message>
    <message>
        <source>not valid TOML at column %1 (the keys file&apos;s text is not shown)</source>
        <translation>недопустимый TOML в столбце %1 (текст файла ключей не показывается)</translation>
    </message>
    <message>
        <source>must hold one table per profile, [profile.NAME.keys]</source>
        <translation>должно содержать по таблице на профиль, [profile.ИМЯ.keys]</translation>
    </message>
    <message>
        <source>must be a table, opened by [%1.keys]</source>
        <translation>должно быть таблицей, которая открывается [%1.keys]</translation>
    </message>
    <message>
        <source>must hold one table per profile, opened by [profile.NAME]</source>
        <translation>должно содержать по таблице на профиль, каждая открывается [profile.ИМЯ]</translation>
    </message>
    <message>
        <source>must be a table, opened by [%1]</source>
        <translation>должно быть таблицей, которая открывается [%1]</translation>
    </message>
    <message>
        <source>the site has no such profile</source>
        <translation>на объекте нет такого профиля</translation>
    </message>
    <message>
        <source>a profile is for many readers: each reader&apos;s bus address is its own address key</source>
        <translation>профиль предназначен для многих считывателей: адрес считывателя на шине задаёт его собственный ключ address</translation>
    </message>
    <message>
        <source>the file sets bus address %1; a profile is for many readers, each at its own address: leave connectivity.address out of it</source>
        <translation>файл задаёт адрес на шине %1; профиль предназначен для многих считывателей, каждый на своём адресе: уберите из файла connectivity.address</translation>
    </message>
    <message>
        <source>the site names no bus: add one with [[bus]]</source>
        <translation>на объекте не указано ни одной шины: добавьте её с помощью [[bus]]</translation>
    </message>
    <message>
        <source>%1 is also the name of %2</source>
        <translation>%1 — также имя %2</translation>
    </message>
    <message>
        <source>%1 is also the port of %2</source>
        <translation>%1 — также порт %2</translation>
    </message>
    <message>
        <source>missing: a device such as /dev/ttyUSB0, rfc2217://host:port or tcp://host:port</source>
        <translation>отсутствует: нужно устройство, например /dev/ttyUSB0, rfc2217://host:port или tcp://host:port</translation>
    </message>
    <message>
        <source>must name a device or a network port</source>
        <translation>должно указывать устройство или сетевой порт</translation>
    </message>
    <message>
        <source>must be one of %1</source>
        <translation>допустимо одно из: %1</translation>
    </message>
    <message>
        <source>must be one of &quot;%1&quot;</source>
        <translation>допустимо одно из: &quot;%1&quot;</translation>
    </message>
    <message>
        <source>%1 is also the address of %2</source>
        <translation>%1 — также адрес %2</translation>
    </message>
    <message>
        <source>says nothing the reader must hold: give it a profile, a configuration file or sections of its own</source>
        <translation>не задаёт ничего, что должен хранить считыватель: укажите для него профиль, файл конфигурации или собственные разделы</translation>
    </message>
    <message>
        <source>missing: the reader&apos;s bus address, such as 0x10</source>
        <translation>отсутствует: адрес считывателя на шине, например 0x10</translation>
    </message>
    <message>
        <source>a reader takes a profile or a configuration file, not both</source>
        <translation>для считывателя указывается профиль или файл конфигурации, но не оба сразу</translation>
    </message>
    <message>
        <source>unknown profile; the site defines none</source>
        <translation>неизвестный профиль; на объекте не определено ни одного профиля</translation>
    </message>
    <message>
        <source>unknown profile; the site defines %1</source>
        <translation>неизвестный профиль; на объекте определены: %1</translation>
    </message>
    <message>
        <source>%1 is not the reader&apos;s address %2; a site does not move readers</source>
        <translation>%1 — не адрес считывателя %2; объект не переносит считыватели на другие адреса</translation>
    </message>
    <message>
        <source>%1 sets bus address %2, not %3; a site does not move readers</source>
        <translation>%1 задаёт адрес на шине %2, а не %3; объект не переносит считыватели на другие адреса</translation>
    </message>
</context>
<context>
    <name>SiteBusRun</name>
    <message>
        <source>Cannot open %1: %2</source>
        <translation>Не удаётся открыть %1: %2</translation>
    </message>
    <message>
        <source>%1 went away.</source>
        <translation>%1 пропал.</translation>
    </message>
    <message>
        <source>read back differs from what was written (written → read): %1</source>
        <translation>прочитанное не совпадает с записанным (записано → прочитано): %1</translation>
    </message>
    <message>
        <source>its connectivity reply cannot be read, so no backup was kept and nothing was written</source>
        <translation>его ответ о параметрах связи не удаётся разобрать, поэтому резервная копия не сохранена и ничего не записано</translation>
    </message>
    <message>
        <source>no backup could be kept, so nothing was written: %1</source>
        <translation>резервную копию сохранить не удалось, поэтому ничего не записано: %1</translation>
    </message>
</context>
<context>
    <name>SiteCommand</name>
    <message>
        <source>apply changes readers: without a terminal to confirm on, add --yes.</source>
        <translation>apply изменяет считыватели: если нет терминала для подтверждения, добавьте --yes.</translation>
    </message>
    <message>
        <source>%1 names no backups folder; apply keeps a backup of each reader before it writes it.</source>
        <translation>В %1 не указана папка резервных копий; apply сохраняет резервную копию каждого считывателя перед записью в него.</translation>
    </message>
    <message>
        <source>Nothing to change.</source>
        <translation>Изменять нечего.</translation>
    </message>
    <message numerus="yes">
        <source>Write the changes to %n reader(s)? [y/N] </source>
        <translation>
            <numerusform>Записать изменения в %n считыватель? [y/N] </numerusform>
            <numerusform>Записать изменения в %n считывателя? [y/N] </numerusform>
            <numerusform>Записать изменения в %n считывателей? [y/N] </numerusform>
        </translation>
    </message>
    <message>
        <source>Nothing was written.</source>
        <translation>Ничего не записано.</translation>
    </message>
    <message>
        <source>not started</source>
        <translation>не начато</translation>
    </message>
    <message>
        <source>keys: change</source>
        <translation>ключи: изменятся</translation>
    </message>
    <message>
        <source>matches</source>
        <translation>совпадает</translation>
    </message>
    <message>
        <source>unchanged</source>
        <translation>без изменений</translation>
    </message>
    <message>
        <source>differs: %1</source>
        <translation>отличается: %1</translation>
    </message>
    <message>
        <source>written: %1</source>
        <translation>записано: %1</translation>
    </message>
    <message>
        <source>connectivity after a power cycle</source>
        <translation>параметры связи — после выключения и включения питания</translation>
    </message>
    <message>
        <source>not answering</source>
        <translation>не отвечает</translation>
    </message>
    <message>
        <source>answers but is not in the site</source>
        <translation>отвечает, но не указан в объекте</translation>
    </message>
    <message>
        <source>reached the reader: %1</source>
        <translation>дошло до считывателя: %1</translation>
    </message>
    <message>
        <source>%1 written</source>
        <translation>записано: %1</translation>
    </message>
    <message>
        <source>%1 differ</source>
        <translation>отличаются: %1</translation>
    </message>
    <message>
        <source>%1 would change</source>
        <translation>изменились бы: %1</translation>
    </message>
    <message>
        <source>%1 match</source>
        <translation>совпадают: %1</translation>
    </message>
    <message>
        <source>%1 unchanged</source>
        <translation>без изменений: %1</translation>
    </message>
    <message>
        <source>%1 not answering</source>
        <translation>не отвечают: %1</translation>
    </message>
    <message>
        <source>%1 failed</source>
        <translation>с ошибкой: %1</translation>
    </message>
    <message>
        <source>%1 not started</source>
        <translation>не начаты: %1</translation>
    </message>
    <message>
        <source>%1 not in the site</source>
        <translation>не указаны в объекте: %1</translation>
    </message>
    <message numerus="yes">
        <source>%n bus(es) failed</source>
        <translation>
            <numerusform>отказала %n шина</numerusform>
            <numerusform>отказали %n шины</numerusform>
            <numerusform>отказали %n шин</numerusform>
        </translation>
    </message>
    <message>
        <source>apply: %1</source>
        <translation>apply: %1</translation>
    </message>
    <message>
        <source>check: %1</source>
        <translation>check: %1</translation>
    </message>
    <message>
        <source>plan: %1</source>
        <translation>plan: %1</translation>
    </message>
</context>
</TS>

# Backup: the controller of the export choices and the run of a prepared backup.
list(APPEND ZAVIX_APP_SOURCES
  view_model/controller/backup/backup_data.h
  view_model/controller/backup/backup_controller.h
  view_model/controller/backup/backup_controller.cpp
  view_model/controller/backup/backup_run.h
  view_model/controller/backup/backup_run.cpp
)
# The dialog openers need the dialogs; they join once all four are there.
set(ZAVIX_BACKUP_DIALOG_HEADERS
  view/backup/backup_single_dialog.h
  view/backup/backup_list_dialog.h
  view/backup/rcv_backup_list_dialog.h
  view/backup/start_backup_progress_dialog.h
)
set(ZAVIX_BACKUP_DIALOGS_READY TRUE)
foreach(header ${ZAVIX_BACKUP_DIALOG_HEADERS})
  if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${header})
    set(ZAVIX_BACKUP_DIALOGS_READY FALSE)
  endif()
endforeach()
if(ZAVIX_BACKUP_DIALOGS_READY)
  list(APPEND ZAVIX_APP_SOURCES view_model/controller/backup/backup_controller_dialogs.cpp)
endif()
# The backup dialogs: the single save, the MP4 and RCV list dialogs and the progress dialog.
list(APPEND ZAVIX_APP_SOURCES
  view/backup/backup_dialog_frame.cpp
  view/backup/backup_dialog_frame.h
  view/backup/backup_list_rules.cpp
  view/backup/backup_list_rules.h
  view/backup/backup_list_widgets.cpp
  view/backup/backup_list_widgets.h
  view/backup/backup_list_dialog.cpp
  view/backup/backup_list_dialog.h
  view/backup/backup_single_dialog.cpp
  view/backup/backup_single_dialog.h
  view/backup/rcv_backup_list_dialog.cpp
  view/backup/rcv_backup_list_dialog.h
  view/backup/start_backup_progress_dialog.cpp
  view/backup/start_backup_progress_dialog.h
)

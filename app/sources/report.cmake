# The driving-report state: its controller, the report entries and the log filters.
list(APPEND ZAVIX_APP_SOURCES
  model/report/ktl/report_data.h
  model/report/ktl/report_total_information.h
  model/report/logs/log_filter.cpp
  model/report/logs/log_filter.h
  model/report/logs/log_type.h
  utils/global/observable.h
  view_model/controller/report/report_controller.cpp
  view_model/controller/report/report_controller.h
)

# Start-up support of the application: the single-instance guard and big-stack threads.
target_sources(qhv_platform PRIVATE
  "${CMAKE_CURRENT_LIST_DIR}/second_start.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/${QHV_PLATFORM_SYSTEM}/single_instance_${QHV_PLATFORM_SYSTEM}.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/${QHV_PLATFORM_SYSTEM}/stack_thread_${QHV_PLATFORM_SYSTEM}.cpp"
)

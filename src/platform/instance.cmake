# Start-up support of the application: the single-instance guard and big-stack threads.
target_sources(qhv_platform PRIVATE
  "${CMAKE_CURRENT_LIST_DIR}/linux/single_instance_linux.cpp"
  "${CMAKE_CURRENT_LIST_DIR}/linux/stack_thread_linux.cpp"
)

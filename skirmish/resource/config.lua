-- skirmish configuration: runs at start-up and whenever the title scene is entered.
set_window_size(800, 600)
-- enable_fullscreen()
-- enable_frameskip()
-- enable_nowait()
-- enable_noeffect()
-- set_system_font("resource/font16.f1b")
set_player_name("player")
-- The host's address and port; every player of a game uses the same.
set_server_address("127.0.0.1", 10031)
set_num_player(2)
set_client_delay(260)

# Put into the scripts folder of the user's openMSX data by the tests, so
# that openMSX runs it at its start: once the cartridge has had time to show
# its text, it writes what the test looks at to the file that LUMO_PROBE
# names, a line each, then changes a setting as a user would and, unless
# LUMO_PROBE_STAY is set, ends openMSX as its window's closing would.
set throttle off
proc lumo_probe {} {
  set out [open $::env(LUMO_PROBE) w]
  # SCREEN 0's 40 columns of 24 rows, from the name table at 0.
  set text ""
  for {set i 0} {$i < 960} {incr i} { append text [format %c [vpeek $i]] }
  puts $out "text [string trim $text]"
  puts $out "machine [machine_info config_name]"
  foreach device [machine_info device] {
    set info [machine_info device $device]
    if {[dict exists $info mappertype] && [dict exists $info filename] &&
        [string match *.rom [dict get $info filename]] && ![string match */systemroms/* [dict get $info filename]]} {
      puts $out "mapper [dict get $info mappertype]"
    }
  }
  puts $out "master_volume $::master_volume"
  puts $out "z80_freq $::z80_freq"
  puts $out "[plug joyporta]"
  puts $out "[plug joyportb]"
  set ::throttle on
  set ::pause_on_lost_focus on
  close $out
  if {![info exists ::env(LUMO_PROBE_STAY)]} exit
}
after time 6 lumo_probe

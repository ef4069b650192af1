# The NUV.INI the demo, the screenshots, the window benchmark and the install test run with:
# every setting given (so no first-use dialog), the USA service, COM1 mapped to the simulator's
# pty. Sourced, not run.
#
# write_demo_settings FILE PTY [OPTIONS] [POSITION] [WAIT] [EXTRA]
#   OPTIONS  the Options key (default: no result box, since offscreen nobody can close one)
#   POSITION the Position key (default 80,80,560,300,0,0,0)
#   WAIT     the Wait key in seconds (default 10)
#   EXTRA    more lines for the [NUV] section, which win over the ones above
write_demo_settings() {
  local file=$1 pty=$2
  local options=${3:-0,0,0,0,1,0,0,1,2} position=${4:-80,80,560,300,0,0,0} wait=${5:-10}
  local extra=${6:-}
  cat >"$file" <<INI
[NUV]
Country=0
Com=1
Baud=9600
DialType=T
Command=AT&F
Line=
Host1=1-303-494-4774
Interval=7
Wait=$wait
Interrupt=5
Options=$options
Machine=PC
Power=1
ShowDate=1
OS=NT
M.M.Timer=1
Position=$position
TdkWait=3
$extra
[Ports]
COM1=$pty
INI
}

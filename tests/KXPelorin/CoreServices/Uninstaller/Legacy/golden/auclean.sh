#! /bin/sh
sudo killall 'Q'\''uote "dq" $x `id`
nl'
echo 'com.acme.it'\''s--0**@HOME@/Applications/Q'\''uote "dq" $x `id`
nl.app'
sudo rm -rf '@HOME@/Applications/Q'\''uote "dq" $x `id`
nl.app'
sudo rm -rf '@HOME@/it'\''s $HOME \ `x`'
sudo rm -rf '@HOME@/Applications/Plain.app'
